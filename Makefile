# One-command entry points.  Each target installs what is missing, configures
# and builds before it runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# Configure and build output goes to $(BUILD)/*.log and is shown only when a
# step fails; V=1 shows it as it comes.
V ?= 0
# No "Entering directory" lines from the builds cmake runs underneath.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build check demo clean

all: build

deps:
	@scripts/install-deps

# MORVANE_WERROR is passed only when a target sets WERROR; otherwise the build
# folder keeps what it was configured with (OFF when new).
configure: deps
	@STEP_VERBOSE=$(V) scripts/step "configure in $(BUILD)" $(BUILD)/configure.log \
		cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DMORVANE_WERROR=$(WERROR))

build: configure
	@STEP_VERBOSE=$(V) scripts/step "compile in $(BUILD)" $(BUILD)/build.log cmake --build $(BUILD) -j $(JOBS)

# The whole test suite, built with warnings as errors (as CI does).
check: WERROR = ON
check: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The main job: mvtool through every step against virtual boards.
demo: build
	@scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD)

# One-command entry points.  Each target installs what is missing, configures
# and builds before it runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# No "Entering directory" lines from the builds cmake runs underneath.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build check demo clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The whole test suite.
check: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The main job: mvtool through every step against virtual boards.
demo: build
	@scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD)

# One-command entry points.  Each target installs what is missing, configures
# and builds before it runs.
BUILD ?= build
JOBS ?= $(shell nproc)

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

# The main job: the demo program against virtual boards.
demo: build
	@scripts/demo $(BUILD)

# The benchmarks (not part of check): one table, bench/results.json and bench/results.png.
.PHONY: bench
bench: build
	@scripts/bench --build $(BUILD) --plot

clean:
	rm -rf $(BUILD)

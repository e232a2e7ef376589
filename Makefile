# One-command entry points.  Each target installs what is missing, configures
# and builds before it runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# Configure and build output goes to $(BUILD)/*.log and is shown only when a
# step fails; V=1 shows it as it comes.
V ?= 0
# No "Entering directory" lines from the builds cmake runs underneath.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build check demo docs clean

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

# The whole test suite, built with warnings as errors (as CI does): a short
# summary, the whole log ($(BUILD)/check.log) only when a test fails.
check: WERROR = ON
check: build
	@STEP_VERBOSE=$(V) STEP_SUMMARY='tests passed|tests failed|Total Test time' \
		scripts/step "test in $(BUILD)" $(BUILD)/check.log \
		ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

# The reference: $(BUILD)/docs/html/index.html (the guides and the Python
# API), the C reference in $(BUILD)/docs/html/c/.  Any warning fails it.
docs: configure
	@STEP_VERBOSE=$(V) scripts/step "API reference in $(BUILD)/docs/html" $(BUILD)/docs.log \
	  cmake --build $(BUILD) --target docs

# The main job: mvtool through every step against virtual boards.  It shares
# check's build (same flags), so that switching between the two rebuilds
# nothing.
demo: WERROR = ON
demo: build
	@scripts/demo $(BUILD)

# The benchmarks (not part of check): one table, and results.json and
# results.png in $(BUILD)/bench, so that the tracked tree stays as it is
# (bench/results.* are the README's figures, written with scripts/bench
# --json bench/results.json --plot bench/results.png, then scripts/bench-readme,
# which writes them into the README).
.PHONY: bench
bench: build
	@mkdir -p $(BUILD)/bench
	@scripts/bench --build $(BUILD) --json $(BUILD)/bench/results.json --plot $(BUILD)/bench/results.png

clean:
	rm -rf $(BUILD)

# The sanitizer runs of CMakePresets.json: the whole suite under ASan and
# UBSan, the tests labelled tsan under TSan.  Each builds in build-<preset>,
# the TSan run only what its tests run (the target tsan_suite).
.PHONY: check-asan check-tsan check-fuzz
SANITIZER_TARGETS_tsan = --target tsan_suite
check-asan check-tsan: check-%: deps
	@STEP_VERBOSE=$(V) scripts/step "configure in build-$*" build-$*/configure.log cmake --preset $*
	@STEP_VERBOSE=$(V) scripts/step "compile in build-$*" build-$*/build.log \
	  cmake --build --preset $* -j $(JOBS) $(SANITIZER_TARGETS_$*)
	@ctest --preset $* -j $(JOBS)

# The fuzz targets (clang) replay their seed corpora, then fuzz a fixed number
# of runs from a fixed seed, so that CI repeats the same inputs.
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS ?= 200000
check-fuzz: deps
	@STEP_VERBOSE=$(V) scripts/step "configure in $(FUZZ_BUILD)" $(FUZZ_BUILD)/configure.log \
	  cmake -S . -B $(FUZZ_BUILD) -DMORVANE_BUILD_FUZZERS=ON -DMORVANE_BUILD_TESTS=OFF \
	  -DMORVANE_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	@STEP_VERBOSE=$(V) scripts/step "compile in $(FUZZ_BUILD)" $(FUZZ_BUILD)/build.log \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fx3image_fuzzer decompress_fuzzer
	@for target in fx3image decompress; do \
	  out=$(FUZZ_BUILD)/check-$$target; rm -rf $$out && mkdir -p $$out/corpus && \
	  $(FUZZ_BUILD)/fuzz/$${target}_fuzzer -seed=1 -runs=$(FUZZ_RUNS) -print_final_stats=1 \
	    -artifact_prefix=$$out/ $$out/corpus fuzz/corpus/$$target > $$out/log 2>&1 \
	    || { cat $$out/log; exit 1; }; \
	  echo "$${target}_fuzzer: $$(grep -h number_of_executed_units $$out/log | tr -s ' ')"; \
	done

# The Debian packages, built as a clean build machine does: in a copy of a
# clean Debian 12 root (mmdebstrap, from the mirror this machine's apt uses)
# with the build dependencies installed by apt-get build-dep; both roots are
# kept in $(DEB_BUILD)/roots between runs.  The .deb files land in
# $(DEB_BUILD).  Then checked: lintian errors fail, and the tests of
# debian/tests/control (autopkgtest's) run, each in a fresh copy of the clean
# root with the packages installed by apt.  Needs root and the mirror.
DEB_BUILD ?= build-deb
.PHONY: deb check-deb
deb: deps
	@STEP_VERBOSE=$(V) scripts/step "dpkg-buildpackage in a clean root in $(DEB_BUILD)" $(DEB_BUILD)/build.log \
	  scripts/build-deb $(DEB_BUILD) $(JOBS)

check-deb: deb
	@STEP_VERBOSE=$(V) scripts/step "lintian" $(DEB_BUILD)/lintian.log \
	  lintian --fail-on error $(DEB_BUILD)/*.changes
	@STEP_VERBOSE=$(V) STEP_SUMMARY="passed [(]" scripts/step "test the packages in clean roots" $(DEB_BUILD)/test.log \
	  tests/package/test_in_clean_root.sh $(DEB_BUILD) $(DEB_BUILD)/roots
	@ls -s --block-size=K $(DEB_BUILD)/*.deb

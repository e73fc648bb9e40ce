# Entry points for newcomers and CI. Each target installs what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-all test-sanitize demo bench fuzz clean python

all: build

deps:
	@scripts/install-deps

# A build folder is configured once, and again when this file, the package
# list or CMAKE_FLAGS ask for it; cmake --build itself notices changed
# CMakeLists.txt. `make configure` forces it.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DSTRIALIS_WERROR=ON $(CMAKE_FLAGS)

$(BUILD)/CMakeCache.txt: Makefile scripts/packages.txt
	@scripts/install-deps
	$(CONFIGURE)
ifneq ($(strip $(CMAKE_FLAGS)),)
.PHONY: $(BUILD)/CMakeCache.txt
endif

configure: deps
	$(CONFIGURE)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Every test but the exhaustive ones (CTest label "exhaustive", minutes each).
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE exhaustive

# Every test, the exhaustive ones included, with the benchmarks built too.
test-all: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The tests built with AddressSanitizer and UndefinedBehaviorSanitizer. The
# exhaustive ones are left out: they add numeric cases, not memory accesses,
# and run ten times slower under the sanitizers.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTRIALIS_SANITIZE=ON \
	  -DSTRIALIS_BUILD_BENCH=OFF -DSTRIALIS_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE exhaustive

# Only the two executables and the sample generator: no tests, no benchmarks.
demo: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target strialis strialis-analyse make_sample
	@scripts/run-demo $(BUILD)

# The Python package strialis for the system python3 (/usr/bin/python3), built
# and installed into its site-packages under /usr/local (root or sudo needed).
python: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target strialis_python
	cmake --install $(BUILD) --component python

# Each fuzz target for FUZZ_SECONDS seconds (clang, libFuzzer, ASan, UBSan).
FUZZ_SECONDS ?= 30
fuzz: deps
	fuzz/run-fuzzers $(FUZZ_SECONDS)

bench: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz

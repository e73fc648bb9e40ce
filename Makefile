# Entry points for newcomers and CI. Each target installs what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-sanitize demo bench fuzz clean python

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DSTRIALIS_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSTRIALIS_SANITIZE=ON \
	  -DSTRIALIS_BUILD_BENCH=OFF -DSTRIALIS_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Only the two executables and the sample generator: no tests, no benchmarks.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target strialis strialis-analyse make_sample
	@scripts/run-demo $(BUILD)

# The Python package strialis for the system python3 (/usr/bin/python3), built
# and installed into its site-packages under /usr/local (root or sudo needed).
python: configure
	cmake --build $(BUILD) -j $(JOBS) --target strialis_python
	cmake --install $(BUILD) --component python

# Each fuzz target for FUZZ_SECONDS seconds (clang, libFuzzer, ASan, UBSan).
FUZZ_SECONDS ?= 30
fuzz: deps
	fuzz/run-fuzzers $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz

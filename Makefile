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
# Then one small volume of rods (64 x 64 x 32 bytes, along polar 40, azimuth
# 30 degrees) through strialis-analyse --volume.
DEMO_VOLUME = $(BUILD)/demo-output/rods-64-64-32.raw
demo: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target strialis strialis-analyse make_sample
	@scripts/run-demo $(BUILD)
	@python3 -c 'import math,sys; d=(math.sin(math.radians(40))*math.cos(math.radians(30)),math.sin(math.radians(40))*math.sin(math.radians(30)),math.cos(math.radians(40))); n=math.hypot(d[0],d[1]); e1=(d[1]/n,-d[0]/n,0.0); e2=(d[1]*e1[2]-d[2]*e1[1],d[2]*e1[0]-d[0]*e1[2],d[0]*e1[1]-d[1]*e1[0]); f=lambda p,e: sum(a*b for a,b in zip(p,e)); sys.stdout.buffer.write(bytes(round(127.5+60*(math.cos(2*math.pi*f((x,y,z),e1)/9)+math.cos(2*math.pi*f((x,y,z),e2)/9))) for z in range(32) for y in range(64) for x in range(64)))' >$(DEMO_VOLUME)
	@rm -rf $(BUILD)/demo-output/volume
	@echo "--- strialis-analyse --volume (every output) on $(DEMO_VOLUME)"
	$(BUILD)/strialis-analyse --volume -o $(BUILD)/demo-output/volume \
	  --outputs vectors,orientation,coherency,energy,vtk,preview,histogram $(DEMO_VOLUME)
	@ls -l $(BUILD)/demo-output/volume | awk 'NR > 1 { printf "  %12d  %s\n", $$5, $$9 }'
	@sed 's/^/  /' $(BUILD)/demo-output/volume/summary.csv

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

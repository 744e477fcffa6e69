# Two set-up commands for a fresh machine:
#   make demo   installs what is missing, builds, analyses the example data
#   make test   installs what is missing, builds and runs every test
#               (a normal build and an AddressSanitizer + UBSan build)
JOBS   ?= $(shell nproc)
BUILD  ?= build
ASAN   ?= build-asan
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan demo test test-normal test-asan test-fuzz fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWB_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

# Each fuzz target for a short smoke time, so that CI keeps them building and honest.
test-fuzz: deps
	@if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh smoke; fi

test: test-normal test-asan test-fuzz

# Every fuzz target for FUZZ_SECONDS each (default 60).
fuzz: deps
	scripts/fuzz.sh run

# Benchmarks and the end-to-end timing against its floors.
bench: deps
	scripts/bench.sh

clean:
	rm -rf $(BUILD) $(ASAN) build-fuzz build-bench

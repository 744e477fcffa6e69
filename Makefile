# Set-up commands for a fresh machine:
#   make demo      installs what building and running need and is missing,
#                  builds, analyses the example data
#   make test      installs the test tool chain too, builds and runs every test
#                  (a Release build, an AddressSanitizer + UBSan build and a
#                  ThreadSanitizer build, all with warnings as errors, then
#                  every fuzz target for a minute)
# and the usual ones:
#   make install   builds a Release in $(RELEASE) and installs it into
#                  $(DESTDIR)$(PREFIX) (no package installer is run)
#   make package   builds the Debian package $(RELEASE)/velmora_<version>_<arch>.deb
JOBS    ?= $(shell nproc)
BUILD   ?= build
ASAN    ?= build-asan
TSAN    ?= build-tsan
RELEASE ?= build-release
PREFIX  ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
GENERATOR ?= $(if $(shell command -v ninja),Ninja,Unix Makefiles)
# Warnings fail the build only in the test command (and so in CI): a user's
# compiler may know warnings that ours does not.
WERROR  ?= OFF
test test-normal test-asan test-tsan test-fuzz: WERROR = ON
# The packages a command installs (scripts/install-deps.sh): the demo, install
# and release only what building and running need; the tests their tool chain.
DEPS    ?= demo
test test-normal test-asan test-tsan test-fuzz fuzz bench: DEPS = test
package: DEPS = package
# The tests are built where GoogleTest is installed, always by the test
# command; the demo on a fresh machine builds the programs alone.
TESTS   ?= $(if $(wildcard /usr/include/gtest/gtest.h),ON,OFF)
test test-normal: TESTS = ON

.PHONY: all deps build build-asan build-tsan demo test test-normal test-asan test-tsan test-fuzz fuzz bench \
        release install package clean

all: build

deps:
	@scripts/install-deps.sh $(DEPS)

build: deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DWB_TESTS=$(TESTS) -DWB_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DWB_SANITIZE=ON -DWB_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)

# The analysis program and its tests with ThreadSanitizer: velmora's workers
# (the viewer's graphics libraries are left out of this build).
build-tsan: deps
	cmake -S . -B $(TSAN) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWB_TSAN=ON -DWB_VIEWER=OFF -DWB_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(TSAN) -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 --output-junit ctest-results.xml

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 --output-junit ctest-results.xml

test-tsan: build-tsan
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:exitcode=88 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 --output-junit ctest-results.xml

# Each fuzz target for a minute (FUZZ_SECONDS), one after the other, so that
# CI keeps them building and honest.
test-fuzz: deps
	@if [ -x scripts/fuzz.sh ]; then WB_WERROR=$(WERROR) scripts/fuzz.sh smoke; fi

test: test-normal test-asan test-tsan test-fuzz
	@scripts/test-summary.sh $(BUILD) $(ASAN) $(TSAN) build-fuzz

# Every fuzz target for FUZZ_SECONDS each (default 60).
fuzz: deps
	scripts/fuzz.sh run

# Benchmarks and the end-to-end timing against its floors.
bench: deps
	scripts/bench.sh

# The programs alone (no tests), as they are installed and packaged.
release:
	cmake -S . -B $(RELEASE) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DWB_TESTS=OFF -DWB_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(RELEASE) -j $(JOBS)

install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)"

package: deps
	@$(MAKE) --no-print-directory release
	cd $(RELEASE) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(RELEASE) build-fuzz build-bench

# One entry point for everything: `make demo` and `make test` set up a fresh
# Debian 12 machine (as root) and then build and run.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
CMAKE_GEN := -G Ninja

RELEASE := $(BUILD)/release
NATIVE := $(BUILD)/native
TSAN := $(BUILD)/tsan
WIN32 := $(BUILD)/win32
WIN64 := $(BUILD)/win64
FUZZ := $(BUILD)/fuzz
BENCH := $(BUILD)/bench

PREFIX ?= /usr/local
# Targets of the win32 and win64 builds (all when empty); release builds only
# the launcher, demo only what the demonstration runs.
WIN32_TARGETS ?=
WIN64_TARGETS ?=
DEMO_TARGETS := --target velexe demo_install demo_prepare demo_watch

.PHONY: format-check all setup pe32 release install native tsan win32 win64 fuzz-build bench-build test test-native \
        test-tsan test-win32 test-win64 fuzz-smoke fuzz bench demo package clean

# The user's build: an optimised velpack (no sanitizers) in
# $(RELEASE)/tools/velpack, with the win32 build's launcher beside it.
all: release

setup:
	@bash scripts/setup.sh

# PE32 programs runnable here: nothing where the kernel runs i386 code, else
# qemu's user-mode emulator as a binfmt handler (see README, "PE32 on 64-bit-only kernels").
pe32: setup
	@bash scripts/wine.sh pe32 $(BUILD)/qemu

release: setup
	$(MAKE) --no-print-directory win32 WIN32_TARGETS="--target velexe"
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DVEL_LAUNCHER_EXE=$(abspath $(WIN32))/tools/velpack/velexe.exe >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

# bin/velpack, share/velpack/velexe.exe and share/man/man1/velpack.1 under PREFIX.
install: release
	cmake --install $(RELEASE) --prefix $(PREFIX) --component velpack

# A Debian package of the release velpack and a zip of the Windows programs,
# in $(RELEASE)/package and $(WIN32)/package, then checked (tests/packer/package.sh).
package: release pe32
	$(MAKE) --no-print-directory win32 WIN32_TARGETS="--target velpack velexe"
	cd $(RELEASE) && cpack -G DEB >/dev/null
	cd $(WIN32) && cpack -G ZIP >/dev/null
	bash tests/packer/package.sh $(RELEASE)/package/check $(RELEASE)/package/velpack_*.deb \
	  $(WIN32)/package/velpack-1.0.0-win32.zip

# The test build: debug, with AddressSanitizer and UndefinedBehaviorSanitizer.
native: setup
	cmake -S . -B $(NATIVE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVEL_SANITIZE=ON >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

# ThreadSanitizer: only the test programs whose cases run several threads at
# once (CTest label threads, see vel_add_gtest's THREADS), and only those cases.
tsan: setup
	cmake -S . -B $(TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVEL_TSAN=ON >/dev/null
	cmake --build $(TSAN) -j $(JOBS) --target vel_threads_tests

win32: setup
	cmake -S . -B $(WIN32) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake >/dev/null
	cmake --build $(WIN32) -j $(JOBS) $(WIN32_TARGETS)

# The same Windows code as x86_64 PE32+: its tests run under 64-bit Wine, also
# on machines whose kernel cannot run 32-bit programs (and so 32-bit Wine).
win64: setup
	cmake -S . -B $(WIN64) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake >/dev/null
	cmake --build $(WIN64) -j $(JOBS) $(WIN64_TARGETS)

fuzz-build: setup
	cmake -S . -B $(FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(FUZZ) -j $(JOBS)

bench-build: setup
	cmake -S . -B $(BENCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVEL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(BENCH) -j $(JOBS)

# Each suite on one virtual display, its Wine prefixes served by one wineserver
# each for the whole run (scripts/wine.sh session); a skipped test says why.
CTEST := bash $(CURDIR)/scripts/wine.sh session bash $(CURDIR)/scripts/ctest-run.sh -j $(JOBS)

test-native: native pe32
	cd $(NATIVE) && $(CTEST)

test-tsan: tsan
	cd $(TSAN) && bash $(CURDIR)/scripts/ctest-run.sh -L threads -j $(JOBS)

# Under emulation a failed test runs once more: qemu itself now and then
# stops a program (see README, "PE32 on 64-bit-only kernels").
test-win32: win32 pe32
	bash scripts/wine.sh prefix $(WIN32)/wineprefix i386
	cd $(WIN32) && $(CTEST) $$(bash $(CURDIR)/scripts/wine.sh pe32-emulated && \
	  echo --repeat until-pass:2)

test-win64: win64
	bash scripts/wine.sh prefix $(WIN64)/wineprefix amd64
	cd $(WIN64) && $(CTEST)

# Each fuzz target for a short, bounded time (FUZZ_SECONDS, 30 s) over its
# seed corpus; long fuzzing: make fuzz FUZZ_SECONDS=3600
fuzz-smoke fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh $(FUZZ)

bench: bench-build
	bash scripts/bench.sh $(BENCH)

# Sources as .clang-format says; `bash scripts/check-format.sh --fix` rewrites them.
format-check: setup
	bash scripts/check-format.sh

test: format-check test-native test-tsan test-win32 test-win64 fuzz-smoke
	@echo "make test: all passed"

# After release (which builds the launcher in $(WIN32) first), the programs
# of the demonstration product, not the tests: the PE32 ones, and the x86_64
# twins only where 32-bit Wine runs neither natively nor emulated (the
# demonstration then goes on with them, so the emulator's set-up may fail).
demo: release
	-@bash scripts/wine.sh pe32 $(BUILD)/qemu
	$(MAKE) --no-print-directory win32 WIN32_TARGETS="$(DEMO_TARGETS)"
	@if ! bash scripts/wine.sh wine32-usable; then \
	  $(MAKE) --no-print-directory win64 WIN64_TARGETS="$(DEMO_TARGETS)"; fi
	bash scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# Builds the Windows deliverables (cross, mingw-w64) and the native parts,
# runs their tests, and lays out what a user installs.
BUILD ?= build
JOBS ?= $(shell nproc)
WINDOWS_BUILD = $(BUILD)/windows
NATIVE_BUILD = $(BUILD)/native
# What dist/ ships: optimised, stripped, only the deliverables.
RELEASE_BUILD = $(BUILD)/release
TOOLCHAIN = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
# `make test TESTS=<regex>` runs only the tests whose names match.
TESTS ?=
# `make bench BENCH=<regex>` runs only the benchmarks whose names match.
BENCH ?=

.PHONY: all deps configure release dist test bench demo clean

all: deps configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

deps:
	@tools/install-deps.sh

configure: $(WINDOWS_BUILD)/build.ninja $(NATIVE_BUILD)/build.ninja

$(WINDOWS_BUILD)/build.ninja:
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja $(TOOLCHAIN)

$(NATIVE_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(NATIVE_BUILD) -G Ninja

$(RELEASE_BUILD)/windows/build.ninja:
	cmake -S . -B $(RELEASE_BUILD)/windows -G Ninja -DCMAKE_BUILD_TYPE=Release $(TOOLCHAIN)

$(RELEASE_BUILD)/native/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(RELEASE_BUILD)/native -G Ninja -DCMAKE_BUILD_TYPE=Release

release: deps $(RELEASE_BUILD)/windows/build.ninja $(RELEASE_BUILD)/native/build.ninja
	cmake --build $(RELEASE_BUILD)/windows -j $(JOBS) --target deliverables
	cmake --build $(RELEASE_BUILD)/native -j $(JOBS) --target deliverables

dist: release
	tools/make-dist.sh $(RELEASE_BUILD) dist
	tools/check-imports.sh dist/windows-x64/*.dll

# One ctest run over both builds, under one virtual display for Wine; the
# runner's retries of programs Wine lost at start-up are counted at the end.
test: all
	printf 'subdirs("native")\nsubdirs("windows")\n' > $(BUILD)/CTestTestfile.cmake
	tools/wine-session.sh $(BUILD) \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 $(if $(TESTS),-R '$(TESTS)')

# Benchmarks, which `all` does not build: builds them, runs each one's script
# (*/bench/run_*.sh) and says where each one's figures are written.
bench: deps configure
	tools/run-benchmarks.sh $(BUILD) $(JOBS) '$(BENCH)'

# The page host that shows the control in a page comes from the release tree.
demo: dist
	cmake --build $(RELEASE_BUILD)/windows -j $(JOBS) --target page_host
	tools/wine-session.sh $(BUILD) tools/demo.sh $(BUILD) dist $(RELEASE_BUILD)/windows/bin/page_host.exe

clean:
	rm -rf $(BUILD) dist

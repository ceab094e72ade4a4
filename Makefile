# Builds the Windows deliverables (cross, mingw-w64) and the native parts,
# runs their tests, and lays out what a user installs.
BUILD ?= build
JOBS ?= $(shell nproc)
WINDOWS_BUILD = $(BUILD)/windows
NATIVE_BUILD = $(BUILD)/native

.PHONY: all deps configure dist test demo clean

all: deps configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

deps:
	@tools/install-deps.sh

configure: $(WINDOWS_BUILD)/build.ninja $(NATIVE_BUILD)/build.ninja

$(WINDOWS_BUILD)/build.ninja:
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake

$(NATIVE_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(NATIVE_BUILD) -G Ninja

dist: all
	tools/make-dist.sh $(BUILD) dist

# One ctest run over both builds, under one virtual display for Wine.
test: all
	printf 'subdirs("native")\nsubdirs("windows")\n' > $(BUILD)/CTestTestfile.cmake
	cd $(BUILD) && $(CURDIR)/tools/wine-session.sh . \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

demo: dist
	tools/wine-session.sh $(BUILD) tools/demo.sh $(BUILD) dist

clean:
	rm -rf $(BUILD) dist

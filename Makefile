# The two commands that matter: `make install` and `make test`.
# Both bootstrap the machine first (Debian packages, JUCE 8, npm packages).

JOBS ?= $(shell nproc)

# Compiler cache hits across clones in different folders (CI clones afresh).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all install test build bench bootstrap clean art

all: build

bootstrap:
	@scripts/bootstrap

# Release plug-in (LTO) installed into the user's folders.
install: bootstrap
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@scripts/install build/release

# Development build (no LTO) and every test.
test: bootstrap
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

build: bootstrap
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# Re-renders the committed art with Blender (installs it; minutes, not needed to build).
art: bootstrap
	art/make-art

bench: build
	build/dev/bench/dsp/bench_dsp

clean:
	rm -rf build

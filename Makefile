# The two commands that matter: `make install` and `make test`.
# Both bootstrap the machine first (Debian packages, JUCE 8, npm packages).

JOBS ?= $(shell nproc)

# Compiler cache hits across clones in different folders (CI clones afresh).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all install test build bench bootstrap clean art asan fuzz test-under-load package package-test test-hosts

all: build

bootstrap:
	@scripts/bootstrap

# Release plug-in (LTO) installed into the user's folders.
install: bootstrap
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@scripts/install build/release

# The release packages, ambrel_VERSION_amd64.deb and
# ambrel-VERSION-linux-x86_64.tar.gz, in build/package/dist: the release
# preset built reproducibly in its own folder (build/package), so that
# `make install` and `make test` are left alone.
package: bootstrap
	@AMBREL_PACKAGING=1 scripts/bootstrap
	JOBS=$(JOBS) scripts/package-build build/package build/package/dist

# The packages' own tests (ctest label "package", not part of `make test`:
# they take another release build and fetch Debian roots and packages from
# Debian's archive): lintian, a second build in another folder giving the same
# bytes, and installing both packages into clean Debian 12 and 13 roots.
package-test: package
	ctest --test-dir build/package -L package --output-on-failure

# Development build (no LTO) and every test.
test: bootstrap
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

# The plug-in in real hosts' GUIs under Xvfb (Ardour, Audacity, Qtractor, jalv,
# lv2apply): not part of `make test` (it installs the hosts and takes many
# minutes; the README gives the time). Its own build folder, build/hosts.
test-hosts:
	@AMBREL_DAW_TESTS=1 scripts/bootstrap
	cmake --preset dev -B build/hosts -DAMBREL_DAW_TESTS=ON
	cmake --build build/hosts -j $(JOBS)
	ctest --test-dir build/hosts -L '^(daw|daw-gui|hosts)$$' --output-on-failure

build: bootstrap
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# Re-renders the committed art with Blender (installs it; minutes, not needed to build).
art: bootstrap
	art/make-art

# Every C++ test under AddressSanitizer and UBSan, leaks checked (slow: not
# part of `make test`; the README gives its time). The tests in Python and
# JavaScript are left out: no sanitizer sees into them. The tests that open the
# plug-in window run without the leak check: in the framework's web helper
# process, which hosts WebKitGTK, the leak checker's tracer crashes and it
# stops with a fatal error. Memory errors and undefined behaviour are still
# caught there. The test that measures resident memory over fifty openings
# also runs without the quarantine of freed blocks, which grows by design.
WINDOW_TESTS := ^(EditorTest|RuntimeInPluginTest|ControlPageInPluginTest|GtkHost[A-Za-z]*|[A-Za-z]+/WebHelper[A-Za-z]*)\.
MEMORY_TESTS := ^EditorTest\.OpeningAndClosingFifty
asan: bootstrap
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) -LE '^(art|ui)$$' -E '$(WINDOW_TESTS)'
	ASAN_OPTIONS=detect_leaks=0 ctest --preset asan -j $(JOBS) -R '$(WINDOW_TESTS)' -E '$(MEMORY_TESTS)'
	ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0 ctest --preset asan -R '$(MEMORY_TESTS)'

# Every test ROUNDS times (default 5) while stress-ng keeps every core busy.
test-under-load: build
	scripts/test-under-load $(ROUNDS)

# The libFuzzer targets, FUZZ_SECONDS each (default 120), from the committed seeds.
fuzz: bootstrap
	JOBS=$(JOBS) scripts/fuzz-all

bench: build
	build/dev/bench/dsp/bench_dsp

# CPU side by side with peer LV2 plug-ins from Debian, on the release build's
# bundle (downloads the peers; a measurement, not a test). PEERS_ARGS="--rounds 9".
.PHONY: bench-peers
bench-peers:
	bench/peers/run $(PEERS_ARGS)

clean:
	rm -rf build

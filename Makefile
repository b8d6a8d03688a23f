# Entry points. `make demo` is the main job; `make test` runs every test.
# Both install the Debian packages they need on a fresh machine first.
.PHONY: all build demo test asan tsan windows fuzz bench package deps clean format-check

JOBS ?= $(shell nproc)
VERSION := $(shell grep -o -m1 'project.vesk_rq_dll VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)

all: build

deps:
	scripts/install-deps core

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# Only the tool and the libraries it needs, not the tests and benchmarks.
demo: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target vesk-tool
	build/default/tools/vesk-tool demo

# The PKCS#11 suites also run on opencryptoki's and a software TPM's tokens
# (scripts/tokens): their packages too.
test: build
	scripts/install-deps core opencryptoki tpm2
	ctest --preset default -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The tests that run threads (names with "Threads"), under ThreadSanitizer.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

# x64 and x86 DLLs; x86 also with a stdcall token library, under plain and
# then decorated names (only the import library and the links change); the
# integrator's kit (ZIP) of the x64 and x86 cdecl builds.
windows:
	scripts/install-deps windows
	cmake --preset mingw
	cmake --build --preset mingw -j $(JOBS)
	tests/windows/check-windows build/mingw
	cmake --preset mingw-x86
	cmake --build --preset mingw-x86 -j $(JOBS)
	tests/windows/check-windows build/mingw-x86
	cmake --preset mingw-x86-stdcall -DZTKEY_STDCALL_NAMES=plain
	cmake --build --preset mingw-x86-stdcall -j $(JOBS)
	tests/windows/check-windows build/mingw-x86-stdcall
	cmake build/mingw-x86-stdcall -DZTKEY_STDCALL_NAMES=decorated
	cmake --build build/mingw-x86-stdcall -j $(JOBS)
	tests/windows/check-windows build/mingw-x86-stdcall
	cd build/mingw && cpack -G ZIP
	tests/windows/check-kit build/mingw/vesk_rq_dll-$(VERSION)-windows.zip build/mingw

# The tree against the checked-in .clang-format (scripts/format applies it).
format-check:
	scripts/install-deps style
	scripts/format --check

FUZZ_SECONDS ?= 60
fuzz:
	scripts/install-deps fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run-all build/fuzz $(FUZZ_SECONDS)

bench: build
	scripts/run-bench build/default

# The Debian packages in build/default/packages, checked (tests/packaging),
# lintian included. VESK_SYSTEM_INSTALL=1 (as root) also installs them with
# dpkg, uses them from /usr and purges them.
package: build
	scripts/install-deps package
	VESK_REQUIRE_LINTIAN=1 ctest --preset default -R '^packaging_'

clean:
	rm -rf build

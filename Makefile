# make run: install what is missing, build, start the program on the demo simulated machine.
# make test: the same build, then every test, the Wine tests included.
BUILD_DIR ?= build
WIN_BUILD_DIR ?= $(BUILD_DIR)/windows
ASAN_BUILD_DIR ?= $(BUILD_DIR)-asan
# Every suite runs again in the sanitizer build (the sanitized_tests target: no benchmark and no
# scene program), where a freed object or a dangling coroutine frame shows first.
ASAN_TARGETS ?= winsim winsim_tests sanitized_tests
ASAN_TESTS ?= .
JOBS ?= $(shell nproc)
# Each sanitized test starts real processes that run many times slower: half as many at once.
ASAN_JOBS ?= $(shell echo $$(( ($$(nproc) + 1) / 2 )))
CMAKE_BUILD_TYPE ?= Debug
# ccache, where installed, makes a second build folder of the same tree cheap. Paths are hashed
# relative to the checkout, so another clone on the same machine (CI's) reuses what was compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# A warning fails the build here, as in CI; WERROR=OFF lets a local build through.
WERROR ?= ON
STRICT := -DQUORVANE_WERROR=$(WERROR)

.PHONY: format format-check trap-check all deps configure build windows asan test test-linux test-windows test-asan run bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) $(STRICT) $(LAUNCHER) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Qt for Windows: its toolchain file finds its packages and the host's moc, rcc and uic, then loads ours.
QT_WINDOWS_PREFIX ?= /opt/qt6-mingw64

windows: deps
	@cmake -S . -B $(WIN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(QT_WINDOWS_PREFIX)/lib/cmake/Qt6/qt.toolchain.cmake \
	  -DQT_CHAINLOAD_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DQT_HOST_PATH=/usr $(STRICT) $(LAUNCHER) >/dev/null
	@cmake --build $(WIN_BUILD_DIR) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON \
	  -DQUORVANE_BENCHMARKS=OFF $(STRICT) $(LAUNCHER) >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target $(ASAN_TARGETS)

# Leaks are not looked for: Qt keeps process-wide objects until exit.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test-asan: asan
	@$(ASAN_ENV) ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure --timeout 900 -j $(ASAN_JOBS) -R '$(ASAN_TESTS)'

test-linux: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-windows: windows
	@ctest --test-dir $(WIN_BUILD_DIR) --output-on-failure -j $(JOBS)

test: build windows asan
	@status=0; \
	bash scripts/format.sh --check || status=1; \
	python3 scripts/check-coroutine-traps.py || status=1; \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) || status=1; \
	ctest --test-dir $(WIN_BUILD_DIR) --output-on-failure -j $(JOBS) || status=1; \
	$(ASAN_ENV) ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure --timeout 900 -j $(ASAN_JOBS) -R '$(ASAN_TESTS)' || status=1; \
	exit $$status

format:
	@bash scripts/format.sh

format-check:
	@bash scripts/format.sh --check

# The shapes GCC 12 miscompiles in coroutines (docs/DEVELOPING.md, "Traps of this toolchain").
trap-check:
	@python3 scripts/check-coroutine-traps.py

run: build
	@bash scripts/run-demo.sh $(BUILD_DIR)

bench: build
	@for b in $(BUILD_DIR)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)

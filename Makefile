# Phosmira top-level commands. `make demo` and `make test` set up a fresh machine themselves.
SHELL := /bin/bash
BUILD ?= build
BUILD_SAN ?= build-sanitize
BUILD_CUDA ?= build-cuda
BUILD_FUZZ ?= build-fuzz
BUILD_TSAN ?= build-tsan
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := svg picture_file picture_world audio effect
# Frames of `make soak` (CI runs a short soak inside `make test`).
SOAK_FRAMES ?= 5000
NVCC ?= $(or $(shell command -v nvcc 2>/dev/null),/usr/local/cuda/bin/nvcc)
# Device code of the CUDA build; empty means the oldest architecture the toolkit supports
# (native code plus PTX, which newer devices compile when the module loads).
CMAKE_CUDA_ARCHITECTURES ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Debian packages the build and the tools need; installed only when absent.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libpng-dev libsndfile1-dev libpugixml-dev libcli11-dev nlohmann-json3-dev \
            libopenexr-dev

# libFuzzer comes with clang and its runtime libraries.
FUZZ_PACKAGES := $(PACKAGES) clang libclang-rt-dev

# The Windows module: cross-compiler, resource compiler and the build machine's own compiler (for
# the property list generator); Wine runs the Windows driver in test-windows.
WIN_BUILD ?= build-windows
WIN_PACKAGES := cmake ninja-build g++ g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
WINE_PACKAGES := wine64
WIN_DEPS = $(WIN_PACKAGES)
# Debian installs the Wine loader outside PATH. The prefix lives in the build tree; the mono and
# gecko add-ons (never needed here) are not offered.
WINE := /usr/lib/wine/wine64
WINESERVER := /usr/lib/wine/wineserver
WINE_ENV := WINEPREFIX=$(abspath $(WIN_BUILD))/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

.PHONY: all deps deps-windows deps-fuzz build demo test test-sanitize test-tsan fuzz soak bench cuda \
        windows test-windows clean

all: build

# Installs the Debian packages of $(1) that are missing, with one apt-get update when any are.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

deps-windows:
	$(call install_missing,$(WIN_DEPS))

deps-fuzz:
	$(call install_missing,$(FUZZ_PACKAGES))

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@if [ -x $(BUILD)/bin/phosmira ]; then \
	  mkdir -p out/demo && \
	  $(BUILD)/bin/phosmira render --test-signal --time 1 -o out/demo/still.png && \
	  $(BUILD)/bin/phosmira render --test-signal --frames 0-59 --fps 30 -o out/demo/frame_%04d.png && \
	  echo "Demo frames written to $$(pwd)/out/demo/ (still.png and frame_0000.png ... frame_0059.png)"; \
	else \
	  echo "Built the core library and tests in $(BUILD)/; the command-line renderer is not part of this build yet."; \
	fi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPHOSMIRA_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

# The concurrent-render tests (one pre-render record and separate records on many threads, CPU
# and emulated GPU, failures on some threads) under ThreadSanitizer; any report fails the run.
TSAN_TESTS := ConcurrentRender.*:*Concurrent*
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPHOSMIRA_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target Phosmira tests_host tests_testhost
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(BUILD_TSAN)/bin/tests_host --gtest_filter='$(TSAN_TESTS)'
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(BUILD_TSAN)/bin/tests_testhost --gtest_filter='$(TSAN_TESTS)'

# Every fuzz target built with libFuzzer, ASan and UBSan (clang) and run for FUZZ_SECONDS each.
fuzz: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPHOSMIRA_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	fuzz/run_fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# SOAK_FRAMES random frames through the module; resident memory after warm-up within 5 %.
soak: build
	$(BUILD)/bin/phosmira_soak --frames $(SOAK_FRAMES)

bench: build
	@for b in $(BUILD)/bin/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$(basename $$b)"; \
	  "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; \
	done

# The plug-in module for 64-bit Windows, cross-built with mingw-w64: $(WIN_BUILD)/Phosmira.aex, and
# its driver $(WIN_BUILD)/bin/phosmira_winhost.exe.
windows: deps-windows
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKE_FLAGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)

# Frames of the built-in test signal compared between the Windows module under Wine and the native
# one, per depth: "PER_VALUE FRACTION HARD_LIMIT" in channel units (8 bits: levels of 255; 32 bits:
# white is 1). Only the maths libraries differ, so at most 0.01% of the values may differ by more
# than a level (1/1000 in float), and none by more than 4 levels (0.02).
WIN_FRAMES := $(WIN_BUILD)/frames
WIN_TOLERANCE_8 := 1 0.0001 4
WIN_TOLERANCE_32 := 0.001 0.0001 0.02

# Checks the module file (exports, imports, property list resource), runs the driver under Wine
# (load, property list, setup commands), and renders the test signal at 1920 x 1080 in 8 and 32
# bits there and natively, and compares the frames.
test-windows: WIN_DEPS = $(PACKAGES) $(WIN_PACKAGES) $(WINE_PACKAGES)
test-windows: windows
	[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target Phosmira phosmira_winhost
	winhost/check_module_file.sh $(WIN_BUILD)/Phosmira.aex $(WIN_BUILD)/resources/Phosmira.pipl
	$(WINE_ENV) $(WINE) $(WIN_BUILD)/bin/phosmira_winhost.exe check $(WIN_BUILD)/Phosmira.aex
	mkdir -p $(WIN_FRAMES)
	set -e; for depth in 8 32; do \
	  $(WINE_ENV) $(WINE) $(WIN_BUILD)/bin/phosmira_winhost.exe render $(WIN_BUILD)/Phosmira.aex \
	    $$depth 1920 1080 1 $(WIN_FRAMES)/windows_$$depth.frame; \
	  $(BUILD)/bin/phosmira_winhost render $(BUILD)/lib/Phosmira.so \
	    $$depth 1920 1080 1 $(WIN_FRAMES)/linux_$$depth.frame; \
	done
	$(BUILD)/bin/phosmira_winhost compare $(WIN_FRAMES)/windows_8.frame $(WIN_FRAMES)/linux_8.frame $(WIN_TOLERANCE_8)
	$(BUILD)/bin/phosmira_winhost compare $(WIN_FRAMES)/windows_32.frame $(WIN_FRAMES)/linux_32.frame $(WIN_TOLERANCE_32)
	@# Wait for this prefix's Wine server to end, so nothing is left running.
	@$(WINE_ENV) $(WINESERVER) -w

# The module with the CUDA kernels, built with nvcc when the toolkit is installed. Only the module
# is built: tests run on the emulated device, which needs no GPU.
cuda: deps
	@if [ ! -x "$(NVCC)" ]; then echo "nvcc not found: the CUDA module is not built."; exit 0; fi; \
	arch="$(CMAKE_CUDA_ARCHITECTURES)"; \
	if [ -z "$$arch" ]; then arch=$$("$(NVCC)" --list-gpu-arch | sed -n 's/^compute_//p' | sort -n | head -1); fi; \
	cmake -S . -B $(BUILD_CUDA) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHOSMIRA_CUDA=ON -DPHOSMIRA_TOOLS=OFF \
	  -DCMAKE_CUDA_COMPILER="$(NVCC)" -DCMAKE_CUDA_ARCHITECTURES="$$arch" $(CMAKE_FLAGS) && \
	cmake --build $(BUILD_CUDA) -j $(JOBS) --target Phosmira && \
	echo "CUDA module (architecture $$arch): $$(pwd)/$(BUILD_CUDA)/lib/Phosmira.so"

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_CUDA) $(BUILD_FUZZ) $(BUILD_TSAN) $(WIN_BUILD)

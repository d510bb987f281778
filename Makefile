# Phosmira top-level commands. `make demo` and `make test` set up a fresh machine themselves.
SHELL := /bin/bash
BUILD ?= build
BUILD_SAN ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
BUILD_TSAN ?= build-tsan
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := svg picture_file picture_world audio effect
# Frames of `make soak` (CI runs a short soak inside `make test`).
SOAK_FRAMES ?= 5000
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Debian packages the build and the tools need; installed only when absent.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libpng-dev libsndfile1-dev libpugixml-dev libcli11-dev nlohmann-json3-dev \
            libopenexr-dev libopenimageio-dev openimageio-tools ffmpeg python3 python3-venv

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
# nvcuda is only ever taken from the stand-in driver's folder, when that is on the search path.
WINE_ENV := WINEPREFIX=$(abspath $(WIN_BUILD))/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;nvcuda=n"
# The stand-in CUDA driver library (gpudriver/) on Wine's DLL search path.
WINE_GPU_ENV := WINEPATH='Z:$(subst /,\,$(abspath $(WIN_BUILD))/gpudriver)'

# The macOS bundle, cross-built here: zig's clang and libc++ (PyPI ziglang) compile each image,
# Debian's ld64.lld-14 links it as a bundle, llvm-lipo-14 joins the two, and PyPI
# apple-platform-py signs the bundle; the PyPI tools live in a virtual environment of the build tree.
MAC_BUILD ?= build-mac
MAC_PACKAGES := cmake ninja-build g++ python3 python3-venv lld-14 llvm-14
MAC_PYPI := ziglang==0.17.0 apple-platform-py==0.1.0
MAC_VENV := $(MAC_BUILD)/venv
MAC_PYTHON := $(MAC_VENV)/bin/python
MAC_BUNDLE := $(MAC_BUILD)/Phosmira.plugin
# The oldest macOS of each image (as Info.plist says, resources/bundle_info.h).
MAC_MINIMUM_arm64 := 11.0
MAC_MINIMUM_x86_64 := 10.13

# The arm64 build: the core, the module and their tests cross-built for aarch64 Linux and run
# under qemu-aarch64, so that the arm64 code paths run here.
ARM64_BUILD ?= build-arm64
ARM64_PACKAGES := cmake ninja-build g++ g++-aarch64-linux-gnu qemu-user googletest python3 python3-venv
ARM64_TESTS := tests_assembly tests_sources tests_beam tests_host tests_testhost
QEMU_ARM64 := qemu-aarch64 -L /usr/aarch64-linux-gnu
# Under emulation a test runs some fifteen times slower than natively. The few that take seconds
# even natively run in the native build only: the defining sums the Fourier paths are compared
# with, the fault sweeps (a frame per failed host call), the many-threaded renders and the GPU
# frame compared whole with the CPU one. The arm64 paths they reach are reached by the rest.
ARM64_SLOW := DiscreteFourierTransform.MatchesTheDefiningSumForPowerOfTwoAndOtherLengths \
  FourierResample.FastPathAgreesWithTheLiteralSums TestPattern.FastFourierFormAgreesWithTheLiteralSums \
  ComputeDft.FastTransformAgreesWithTheLiteralSums FaultSweep.* ConcurrentRender.* \
  GpuFrame.AgreesWithTheCpuRenderOfTheSameFrame GpuRender.DeviceFailuresAreReportedWithEverythingFreedAndThePictureCheckedIn \
  PartialRequest.ASubRectangleIsThatRectangleOfTheWholeLayerFrame
ARM64_EMPTY :=
ARM64_FILTER := -$(subst $(ARM64_EMPTY) $(ARM64_EMPTY),:,$(strip $(ARM64_SLOW)))

# The Open Job Description command-line tool that runs the farm job template in the tests, in a
# virtual environment of the build tree.
OPENJD_CLI := openjd-cli==0.8.0

.PHONY: all deps deps-windows deps-fuzz deps-mac build demo test test-sanitize test-tsan fuzz soak bench cuda \
        windows test-windows mac mac-image-arm64 mac-image-x86_64 deps-arm64 test-arm64 package-mac docs clean \
        deps-package package-native package test-package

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

deps-mac:
	$(call install_missing,$(MAC_PACKAGES))

deps-arm64:
	$(call install_missing,$(ARM64_PACKAGES))

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs only the module and the renderer (with its picture reader), not the tests,
# fuzzers and benchmarks that `make build` adds.
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target Phosmira phosmira
	@if [ -x $(BUILD)/bin/phosmira ]; then \
	  mkdir -p out/demo && \
	  $(BUILD)/bin/phosmira render --test-signal --time 1 -o out/demo/still.png && \
	  $(BUILD)/bin/phosmira render --test-signal --frames 0-59 --fps 30 -o out/demo/frame_%04d.png && \
	  echo "Demo frames written to $$(pwd)/out/demo/ (still.png and frame_0000.png ... frame_0059.png)"; \
	else \
	  echo "Built the core library and tests in $(BUILD)/; the command-line renderer is not part of this build yet."; \
	fi

%/openjd-venv/bin/openjd:
	python3 -m venv $*/openjd-venv
	$*/openjd-venv/bin/pip install -q --disable-pip-version-check $(OPENJD_CLI)

test: build $(BUILD)/openjd-venv/bin/openjd
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPHOSMIRA_SANITIZE=ON \
	  -DPHOSMIRA_DEVICE_CODE_DIR=$(abspath $(BUILD))/devicecode $(CMAKE_FLAGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	$(MAKE) $(BUILD_SAN)/openjd-venv/bin/openjd
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(abspath tests/cli/lsan.supp) \
	  ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

# The concurrent-render tests (one pre-render record and separate records on many threads, CPU
# and emulated GPU, failures on some threads), the light accumulation and the picture sampling
# split over threads, under ThreadSanitizer; any report fails the run.
TSAN_TESTS := ConcurrentRender.*:*Concurrent*
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPHOSMIRA_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target Phosmira tests_host tests_testhost tests_beam tests_sources tests_assembly
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(BUILD_TSAN)/bin/tests_beam --gtest_filter='SplatAndResolve.MatchesTheLiteralAccumulationExactly:SplatAndResolveStrokeTiles.*:TiledOutputWriter.*:BuildSplatList.*:FrameWorkers.*'
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(BUILD_TSAN)/bin/tests_sources --gtest_filter='PictureSampling.AnalysisRasterSampledDirectlyEqualsTheReducedFullRaster:EdgeMap.MatchesTheLiteralSobelMapExactly:PictureChain.ALargeRasterTracedBesideItsEdgeMapGivesTheSameResults'
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(BUILD_TSAN)/bin/tests_assembly --gtest_filter='RefineTraceStart.ALongCycleSearchedInBothDirectionsAtOnceStartsWhereTheSearchesSay'
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 LD_LIBRARY_PATH=$(BUILD_TSAN)/gpudriver \
	  $(BUILD_TSAN)/bin/tests_host --gtest_filter='$(TSAN_TESTS)'
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 LD_LIBRARY_PATH=$(BUILD_TSAN)/gpudriver \
	  $(BUILD_TSAN)/bin/tests_testhost --gtest_filter='$(TSAN_TESTS)'

# Every fuzz target built with libFuzzer, ASan and UBSan (clang) and run for FUZZ_SECONDS each.
fuzz: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPHOSMIRA_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	fuzz/run_fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# SOAK_FRAMES random frames through the module; resident memory after warm-up within 5 %.
soak: build
	$(BUILD)/bin/phosmira_soak --frames $(SOAK_FRAMES)

# Every benchmark program; whole frames also as ratios to the floor of their size (medians of one
# run, whose repetitions of every case are interleaved at random, so that a frame and its floor
# meet the same moments of a shared machine), the 90-frame sequence against ffmpeg's
# avectorscope, and a 10 s music video against ffmpeg alone encoding the same frames, when ffmpeg
# is installed.
bench: build
	@mkdir -p $(BUILD)/bench
	@for b in $(BUILD)/bin/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$(basename $$b)"; \
	  if [ "$$(basename $$b)" = bench_frame ]; then \
	    "$$b" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
	      --benchmark_report_aggregates_only=true \
	      --benchmark_out=$(BUILD)/bench/frame.json --benchmark_out_format=json || exit 1; \
	    bench/frame_ratios.py $(BUILD)/bench/frame.json || exit 1; \
	  else \
	    "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; \
	  fi; \
	done
	@echo "== sequence"; bench/sequence.sh $(BUILD)/bin/phosmira
	@echo "== music video"; bench/music_video.py $(BUILD)/bin/phosmira

# The plug-in module for 64-bit Windows, cross-built with mingw-w64: $(WIN_BUILD)/Phosmira.aex, and
# its driver $(WIN_BUILD)/bin/phosmira_winhost.exe.
windows: deps-windows
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DPHOSMIRA_DEVICE_CODE_DIR=$(abspath $(BUILD))/devicecode \
	  $(CMAKE_FLAGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)

# Frames of the built-in test signal compared between the Windows module under Wine and the native
# one, per depth: "PER_VALUE FRACTION HARD_LIMIT" in channel units (8 bits: levels of 255; 32 bits:
# white is 1). Only the maths libraries differ, so at most 0.01% of the values may differ by more
# than a level (1/1000 in float), and none by more than 4 levels (0.02).
WIN_FRAMES := $(WIN_BUILD)/frames
WIN_TOLERANCE_8 := 1 0.0001 4
WIN_TOLERANCE_32 := 0.001 0.0001 0.02
# GPU frames against the CPU frame of the same module: the GPU rounds light to 1/65535 units and
# uses approximate division and exponential, so values may differ by up to 1/1024.
WIN_TOLERANCE_GPU := 0.0005 0.001 0.001

# Checks the module file (exports, imports, property list and version resources), runs the driver
# under Wine (load, property list, setup commands), and renders the test signal at 1920 x 1080 in
# 8 and 32 bits there and natively, and compares the frames.
test-windows: WIN_DEPS = $(PACKAGES) $(WIN_PACKAGES) $(WINE_PACKAGES)
test-windows: windows
	[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target Phosmira phosmira_winhost phosmira_cuda_standin
	winhost/check_module_file.sh $(WIN_BUILD)/Phosmira.aex $(WIN_BUILD)/resources/Phosmira.pipl \
	  $(WIN_BUILD)/resources/PhosmiraVersion.rc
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
	@# Premiere Pro's route through the Windows module: global setup as that application sends it,
	@# PF_Cmd_RENDER into blue-first worlds with rows running upwards; the same pixels as the
	@# module's own smart render.
	set -e; for depth in 8 32; do \
	  $(WINE_ENV) $(WINE) $(WIN_BUILD)/bin/phosmira_winhost.exe render-premiere $(WIN_BUILD)/Phosmira.aex \
	    $$depth 1920 1080 1 $(WIN_FRAMES)/windows_premiere_$$depth.frame; \
	  $(BUILD)/bin/phosmira_winhost compare $(WIN_FRAMES)/windows_premiere_$$depth.frame \
	    $(WIN_FRAMES)/windows_$$depth.frame 0 0 0; \
	done
	@# The GPU path of the Windows module: declined without a driver library, taken with the
	@# stand-in, and its frames at full and half size equal to the CPU frames within tolerance.
	$(WINE_ENV) $(WINE) $(WIN_BUILD)/bin/phosmira_winhost.exe gpu-setup $(WIN_BUILD)/Phosmira.aex declines
	$(WINE_ENV) $(WINE_GPU_ENV) $(WINE) $(WIN_BUILD)/bin/phosmira_winhost.exe gpu-setup $(WIN_BUILD)/Phosmira.aex accepts
	set -e; for ds in 1 2; do \
	  $(WINE_ENV) $(WINE_GPU_ENV) $(WINE) $(WIN_BUILD)/bin/phosmira_winhost.exe render-gpu $(WIN_BUILD)/Phosmira.aex \
	    1920 1080 1 $(WIN_FRAMES)/windows_gpu_$$ds.frame $$ds; \
	  $(WINE_ENV) $(WINE) $(WIN_BUILD)/bin/phosmira_winhost.exe render $(WIN_BUILD)/Phosmira.aex \
	    32 1920 1080 1 $(WIN_FRAMES)/windows_cpu_$$ds.frame $$ds; \
	  $(BUILD)/bin/phosmira_winhost compare $(WIN_FRAMES)/windows_gpu_$$ds.frame $(WIN_FRAMES)/windows_cpu_$$ds.frame \
	    $(WIN_TOLERANCE_GPU); \
	done
	@# Wait for this prefix's Wine server to end, so nothing is left running.
	@$(WINE_ENV) $(WINESERVER) -w

$(MAC_VENV)/installed: | deps-mac
	python3 -m venv $(MAC_VENV)
	$(MAC_VENV)/bin/pip install -q --disable-pip-version-check $(MAC_PYPI)
	touch $@

# One image per architecture: zig's compiler wrapper and runtime for the target
# (macbundle/zig_runtime.py), then the module alone, without the tools, tests or GPU render, and
# the compile-time checks of the host's binary interface for the target.
define mac_image
$(MAC_BUILD)/tools/$(1)/libSystem.tbd: $(MAC_VENV)/installed macbundle/zig_runtime.py
	$(MAC_PYTHON) macbundle/zig_runtime.py "$$$$($(MAC_PYTHON) -c 'import ziglang, os; print(os.path.dirname(ziglang.__file__))')/zig" \
	  $(MAC_BUILD)/tools $(1) $(MAC_MINIMUM_$(1))

mac-image-$(1): $(MAC_BUILD)/tools/$(1)/libSystem.tbd
	cmake -S . -B $(MAC_BUILD)/$(1) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.cmake \
	  -DPHOSMIRA_MAC_ARCH=$(1) -DPHOSMIRA_MAC_TOOLS=$(abspath $(MAC_BUILD))/tools \
	  -DPHOSMIRA_MAC_MINIMUM=$(MAC_MINIMUM_$(1)) -DPHOSMIRA_TOOLS=OFF $(CMAKE_FLAGS)
	cmake --build $(MAC_BUILD)/$(1) -j $(JOBS) --target Phosmira phosmira_pipl_resource phosmira_host_abi_layout
endef
$(eval $(call mac_image,arm64))
$(eval $(call mac_image,x86_64))

# $(MAC_BUNDLE): the universal bundle, laid out and signed (ad hoc unless the guide's signing
# variables are set).
mac: mac-image-arm64 mac-image-x86_64
	$(MAC_PYTHON) macbundle/make_bundle.py $(MAC_BUNDLE) $(MAC_BUILD)/arm64/resources \
	  $(MAC_BUILD)/arm64/Phosmira $(MAC_BUILD)/x86_64/Phosmira
	$(MAC_PYTHON) macbundle/sign_bundle.py $(MAC_BUNDLE)

# The test programs of the core and the module, cross-built for aarch64 and each run once under
# qemu-aarch64, but for ARM64_SLOW (GPU tests on the arm64 stand-in driver). The device code
# images are the native build's, as for the Windows module.
test-arm64: deps-arm64
	cmake -S . -B $(ARM64_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake \
	  -DPHOSMIRA_DEVICE_CODE_DIR=$(abspath $(BUILD))/devicecode -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
	  $(CMAKE_FLAGS)
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target $(ARM64_TESTS) phosmira_cuda_standin Phosmira
	set -e; for t in $(ARM64_TESTS); do \
	  echo "== $$t (aarch64)"; \
	  LD_LIBRARY_PATH=$(abspath $(ARM64_BUILD))/gpudriver $(QEMU_ARM64) $(ARM64_BUILD)/bin/$$t --gtest_brief=1 \
	    --gtest_filter='$(ARM64_FILTER)'; \
	done

# The signed bundle packed for download: dist/Phosmira-VERSION-macos.zip.
DIST ?= dist
package-mac: mac
	$(MAC_PYTHON) macbundle/zip_bundle.py $(MAC_BUNDLE) $(DIST)

# The release's downloads in $(DIST): the Windows installer (NSIS) and zip, the macOS zip, the
# Linux package of the renderer (cpack, its Depends found by dpkg-shlibdeps) and SHA256SUMS, all
# named with the version of host/effect_identity.h (packaging/make_release.sh). Made from the
# three build trees, each built here only as far as the downloads need and not yet built.
PACKAGE_PACKAGES := nsis dpkg-dev
deps-package:
	$(call install_missing,$(PACKAGES) $(PACKAGE_PACKAGES))

package-native: deps-package $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target phosmira Phosmira phosmira_pictures phosmira_testhost \
	  phosmira_pipl_resource

package: package-native windows mac
	packaging/make_release.sh $(BUILD) $(WIN_BUILD) $(MAC_BUNDLE) $(MAC_PYTHON) $(DIST)

# The release checked and installed: the version everywhere (Windows version resources read by
# PyPI pefile in a virtual environment of the build tree, Info.plist by plistlib, the package's
# control file by dpkg-deb) and the downloads' contents and sums; the installer under Wine (silent
# install into the hosts' folder, the module loaded from there by the Windows driver, an older
# version replaced, the uninstaller removing exactly what was installed); the Linux package
# installed with apt-get, run from another folder and removed without a trace.
PACKAGE_VENV := $(BUILD)/packaging-venv
PACKAGE_PYPI := pefile==2024.8.26
$(PACKAGE_VENV)/installed:
	python3 -m venv $(PACKAGE_VENV)
	$(PACKAGE_VENV)/bin/pip install -q --disable-pip-version-check $(PACKAGE_PYPI)
	touch $@

test-package: WIN_DEPS = $(PACKAGES) $(WIN_PACKAGES) $(WINE_PACKAGES)
test-package: package $(PACKAGE_VENV)/installed
	$(PACKAGE_VENV)/bin/python packaging/check_release.py --build $(BUILD) --windows $(WIN_BUILD) \
	  --bundle $(MAC_BUNDLE) --dist $(DIST)
	$(WINE_ENV) WINE=$(WINE) WINESERVER=$(WINESERVER) packaging/test_windows_installer.sh $(DIST) $(WIN_BUILD)
	packaging/test_linux_package.sh $(DIST)

# The device code embedded in the modules: built with the module by NVRTC from a build-local
# environment (devicecode/build_device_images.py), and listed here from the built modules with
# cuobjdump, failing when native code for sm_50 ... sm_90 or the compute_90 PTX is missing.
cuda: build
	python3 devicecode/list_device_images.py $(BUILD)/devicecode/venv $(BUILD)/lib/Phosmira.so \
	  $(wildcard $(WIN_BUILD)/Phosmira.aex)

# The guide's pictures and parameter table (docs/guide.md, docs/images/), rendered with the
# command-line renderer: sox makes the stereo input, oiiotool labels and lays out the sheets,
# gnuplot draws the phosphor plot and graphviz the diagram. Inputs and full frames stay in
# $(BUILD)/docs/.
DOCS_PACKAGES := sox gnuplot-nox graphviz fonts-dejavu-core
docs: build
	$(call install_missing,$(DOCS_PACKAGES))
	docs/tools/make_docs.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(BUILD_TSAN) $(WIN_BUILD) $(MAC_BUILD) $(ARM64_BUILD)

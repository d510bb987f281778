# Phosmira top-level commands. `make demo` and `make test` set up a fresh machine themselves.
SHELL := /bin/bash
BUILD ?= build
BUILD_SAN ?= build-sanitize
BUILD_CUDA ?= build-cuda
NVCC ?= $(or $(shell command -v nvcc 2>/dev/null),/usr/local/cuda/bin/nvcc)
# Device code of the CUDA build; empty means the oldest architecture the toolkit supports
# (native code plus PTX, which newer devices compile when the module loads).
CMAKE_CUDA_ARCHITECTURES ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Debian packages the build and the tools need; installed only when absent.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libpng-dev libsndfile1-dev libpugixml-dev libcli11-dev nlohmann-json3-dev

.PHONY: all deps build demo test test-sanitize bench cuda clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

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

bench: build
	@for b in $(BUILD)/bin/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$(basename $$b)"; \
	  "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; \
	done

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
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_CUDA)

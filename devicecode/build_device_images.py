#!/usr/bin/env python3
"""Builds the module's device code into the images the plug-in embeds.

One compiler builds every target: NVRTC 12.9 (PyPI package nvidia-cuda-nvrtc-cu12, the last
release line that still targets compute capability 5.x), installed into a virtual environment
inside the build tree the first time. It compiles beam/gpu/kinetrace_kernels.cu once per target
into native code (cubin) for sm_50, sm_52, sm_60, sm_61, sm_70, sm_75, sm_80, sm_86, sm_89 and
sm_90, and into PTX for compute_90, which newer devices compile when the module loads.

Writes into OUT_DIR: one file per image (kinetrace.sm_NN.cubin, kinetrace.compute_90.ptx) and
device_images.cpp, which holds the images as byte arrays with a table of their kind and target,
compiled into the module.

usage: build_device_images.py SOURCE_ROOT OUT_DIR
"""
import ctypes
import glob
import os
import subprocess
import sys
import venv

NVRTC_PACKAGE = "nvidia-cuda-nvrtc-cu12==12.9.86"
NATIVE_TARGETS = [50, 52, 60, 61, 70, 75, 80, 86, 89, 90]
PTX_TARGET = 90
SOURCE = "beam/gpu/kinetrace_kernels.cu"
# Single precision with the hardware's fast approximations and denormals flushed to zero.
OPTIONS = ["-std=c++17", "--use_fast_math", "-diag-suppress=20012"]

# NVRTC ships no C library headers; the kernels need only these few names from them.
SHIM_HEADERS = {
    "stdint.h": "#pragma once\ntypedef signed char int8_t; typedef unsigned char uint8_t;\n"
                "typedef short int16_t; typedef unsigned short uint16_t;\n"
                "typedef int int32_t; typedef unsigned int uint32_t;\n"
                "typedef long long int64_t; typedef unsigned long long uint64_t;\n"
                "typedef unsigned long long uintptr_t;\n"
                "#define INT32_MIN (-2147483647 - 1)\n#define INT32_MAX 2147483647\n#define UINT32_MAX 4294967295u\n",
    # size_t and ptrdiff_t are built in.
    "stddef.h": "#pragma once\n",
    "math.h": "#pragma once\n",
    "cuda_runtime.h": "#pragma once\n",
}
SHIM_HEADERS["cstdint"] = '#pragma once\n#include "stdint.h"\n'
SHIM_HEADERS["cstddef"] = '#pragma once\n#include "stddef.h"\n'


def nvrtc_library(out_dir):
    """Path of libnvrtc from the build-local environment, created when missing."""
    env_dir = os.path.join(out_dir, "venv")
    python = os.path.join(env_dir, "bin", "python3")
    if not os.path.exists(python):
        venv.create(env_dir, with_pip=True)
    libs = glob.glob(os.path.join(env_dir, "lib", "python3*", "site-packages", "nvidia", "cuda_nvrtc", "lib",
                                  "libnvrtc.so.12"))
    if not libs:
        subprocess.check_call([python, "-m", "pip", "install", "--quiet", "--disable-pip-version-check",
                               NVRTC_PACKAGE])
        libs = glob.glob(os.path.join(env_dir, "lib", "python3*", "site-packages", "nvidia", "cuda_nvrtc",
                                      "lib", "libnvrtc.so.12"))
    if not libs:
        sys.exit("error: %s installed no libnvrtc.so.12" % NVRTC_PACKAGE)
    return libs[0]


class Nvrtc:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.nvrtcGetErrorString.restype = ctypes.c_char_p

    def check(self, result, what):
        if result != 0:
            raise RuntimeError("%s: %s" % (what, self.lib.nvrtcGetErrorString(result).decode()))

    def compile(self, source_text, name, options):
        program = ctypes.c_void_p()
        names = list(SHIM_HEADERS)
        texts = (ctypes.c_char_p * len(names))(*[SHIM_HEADERS[n].encode() for n in names])
        includes = (ctypes.c_char_p * len(names))(*[n.encode() for n in names])
        self.check(self.lib.nvrtcCreateProgram(ctypes.byref(program), source_text.encode(), name.encode(),
                                               len(names), texts, includes), "nvrtcCreateProgram")
        try:
            opts = (ctypes.c_char_p * len(options))(*[o.encode() for o in options])
            result = self.lib.nvrtcCompileProgram(program, len(options), opts)
            size = ctypes.c_size_t()
            self.lib.nvrtcGetProgramLogSize(program, ctypes.byref(size))
            log = ctypes.create_string_buffer(size.value)
            self.lib.nvrtcGetProgramLog(program, log)
            if result != 0:
                raise RuntimeError("compiling %s (%s) failed:\n%s" % (name, " ".join(options), log.value.decode()))
            return program
        except Exception:
            self.lib.nvrtcDestroyProgram(ctypes.byref(program))
            raise

    def output(self, program, size_fn, get_fn):
        size = ctypes.c_size_t()
        self.check(getattr(self.lib, size_fn)(program, ctypes.byref(size)), size_fn)
        data = ctypes.create_string_buffer(size.value)
        self.check(getattr(self.lib, get_fn)(program, data), get_fn)
        return data.raw[:size.value]

    def build(self, source_text, name, options, cubin):
        program = self.compile(source_text, name, options)
        try:
            if cubin:
                return self.output(program, "nvrtcGetCUBINSize", "nvrtcGetCUBIN")
            # PTX text, without its terminating zero.
            return self.output(program, "nvrtcGetPTXSize", "nvrtcGetPTX").rstrip(b"\0")
        finally:
            self.lib.nvrtcDestroyProgram(ctypes.byref(program))


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def cpp_source(images):
    lines = ["// Generated by devicecode/build_device_images.py from beam/gpu/kinetrace_kernels.cu.",
             '#include "beam/gpu/device_images.h"', "", "namespace phosmira::gpu {", "namespace {"]
    for i, (kind, target, data) in enumerate(images):
        lines.append("alignas(8) constexpr unsigned char kImage%d[] = {" % i)
        for start in range(0, len(data), 24):
            lines.append("  " + ",".join(str(b) for b in data[start:start + 24]) + ",")
        if kind == "ptx":
            lines.append("  0,")  # the driver reads PTX as a zero-terminated string
        lines.append("};")
    lines += ["const DeviceImage kImages[] = {"]
    for i, (kind, target, data) in enumerate(images):
        kind_name = "DeviceImageKind::Ptx" if kind == "ptx" else "DeviceImageKind::Cubin"
        lines.append("  {%s, %d, kImage%d, sizeof kImage%d}," % (kind_name, target, i, i))
    lines += ["};", "}  // namespace", "",
              "std::span<const DeviceImage> deviceImages() { return kImages; }", "",
              "}  // namespace phosmira::gpu", ""]
    return "\n".join(lines).encode()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    nvrtc = Nvrtc(nvrtc_library(out_dir))
    with open(os.path.join(root, SOURCE)) as f:
        source_text = f.read()
    options = OPTIONS + ["-I" + root]
    images = []
    for target in NATIVE_TARGETS:
        data = nvrtc.build(source_text, SOURCE, options + ["-arch=sm_%d" % target], cubin=True)
        write_if_changed(os.path.join(out_dir, "kinetrace.sm_%d.cubin" % target), data)
        images.append(("cubin", target, data))
    ptx = nvrtc.build(source_text, SOURCE, options + ["-arch=compute_%d" % PTX_TARGET], cubin=False)
    write_if_changed(os.path.join(out_dir, "kinetrace.compute_%d.ptx" % PTX_TARGET), ptx)
    images.append(("ptx", PTX_TARGET, ptx))
    write_if_changed(os.path.join(out_dir, "device_images.cpp"), cpp_source(images))
    for kind, target, data in images:
        print("device image %s %d: %d bytes (NVRTC 12.9)" % (kind, target, len(data)))


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as e:
        sys.exit("error: %s" % e)

# Cross-build of one macOS image (arm64 or x86_64) with the clang inside zig (PyPI ziglang), which
# brings the macOS C library headers and its own libc++. The module is linked by Debian's
# ld64.lld-14 (cmake/macos-bundle.cmake); the bundle around the images is made by macbundle/.
#
# PHOSMIRA_MAC_ARCH: arm64 or x86_64. PHOSMIRA_MAC_TOOLS: the folder where macbundle/zig_runtime.py
# wrote the compiler wrapper (c++-ARCH: zig c++ for the target and its minimum system, with the
# zig caches in the build tree) and the runtime the module links (ARCH/).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${PHOSMIRA_MAC_ARCH})
set(CMAKE_CXX_COMPILER ${PHOSMIRA_MAC_TOOLS}/c++-${PHOSMIRA_MAC_ARCH})
# zig's macOS headers under -std=c++20: <math.h> asks <float.h> for INFINITY and NAN alone, and
# libc++'s <float.h> wrapper, included once, then never gives FLT_MAX and its kin; <cfloat> first
# gives those but no INFINITY or NAN (not in a strict standard mode). Both are included first,
# <cfloat> and the compiler's own header of INFINITY and NAN.
set(CMAKE_CXX_FLAGS_INIT "-include cfloat -include __float_infinity_nan.h")
set(CMAKE_AR /usr/bin/llvm-ar-14 CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-14 CACHE FILEPATH "")
# Nothing of the build machine is searched for libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Configure checks compile without linking: zig links executables but not the bundle flags CMake
# adds for Darwin.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PHOSMIRA_MAC_ARCH PHOSMIRA_MAC_TOOLS)

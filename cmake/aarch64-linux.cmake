# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, whose programs run here
# under qemu-aarch64 (Debian qemu-user): the arm64 code paths of the core, the module and their
# tests are executed, not only compiled. GoogleTest is built from Debian's sources
# (/usr/src/googletest) with the same compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PHOSMIRA_AARCH64_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PHOSMIRA_AARCH64_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${PHOSMIRA_AARCH64_PREFIX}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${PHOSMIRA_AARCH64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs CMake runs (test discovery, ctest) go through the emulator with the target's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64 -L /usr/${PHOSMIRA_AARCH64_PREFIX})
set(PHOSMIRA_GTEST_SOURCE_DIR /usr/src/googletest)

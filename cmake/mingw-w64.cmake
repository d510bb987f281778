# Cross-build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64).
# The posix thread flavour of the compiler is used: its runtime has std::thread and std::mutex,
# which the win32 flavour of this compiler generation lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PHOSMIRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PHOSMIRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PHOSMIRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PHOSMIRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PHOSMIRA_MINGW_PREFIX})

# The compiler keeps the 64-bit Windows stack 16-byte aligned but may spill 32-byte AVX vectors
# with aligned moves; the assembler turns every aligned vector move into an unaligned one, which
# is as fast on aligned data and cannot fault on the rest.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the compiler's runtime (libgcc, libstdc++, winpthread) statically, so the module and the
# driver need nothing beyond the system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The macOS module image: an MH_BUNDLE exporting only _EffectMain, linked by Debian's ld64.lld-14
# (zig's own linker cannot make bundles) with zig's static libc++, libc++abi and compiler-rt
# for the target, so that nothing but libSystem is linked. The runtime archives and a libSystem
# stub for the linker are in PHOSMIRA_MAC_TOOLS/ARCH (macbundle/zig_runtime.py).
set(PHOSMIRA_MAC_MINIMUM "" CACHE STRING "Oldest macOS the image runs on (10.13 for x86_64, 11.0 for arm64)")
set(PHOSMIRA_MAC_LINKER /usr/bin/ld64.lld-14 CACHE FILEPATH "Mach-O linker")
set(PHOSMIRA_MAC_SDK_VERSION 15.0)
set(runtime ${PHOSMIRA_MAC_TOOLS}/${PHOSMIRA_MAC_ARCH})
set(CMAKE_CXX_CREATE_SHARED_MODULE
    "${PHOSMIRA_MAC_LINKER} -arch ${PHOSMIRA_MAC_ARCH} -bundle -platform_version macos ${PHOSMIRA_MAC_MINIMUM} ${PHOSMIRA_MAC_SDK_VERSION} -exported_symbol _EffectMain -dead_strip -adhoc_codesign <OBJECTS> <LINK_LIBRARIES> ${runtime}/libc++.a ${runtime}/libc++abi.a ${runtime}/libcompiler_rt.a -L${runtime} -lSystem -o <TARGET>")

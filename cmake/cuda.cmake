# The CUDA build: the kernels compiled by nvcc into the core in place of the emulated device,
# and everything that includes the launchers compiled against the toolkit's runtime headers.
# CMAKE_CUDA_ARCHITECTURES chooses the device code (the Makefile's `cuda` target passes the
# oldest architecture the toolkit supports, as native code plus PTX).
enable_language(CUDA)
find_package(CUDAToolkit REQUIRED)
# The kernels are C++20 like the rest. Older CMake releases do not know the flag for newer
# toolkits, which all accept it.
if(NOT CMAKE_CUDA20_STANDARD_COMPILE_OPTION)
  set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA20_COMPILE_FEATURES cuda_std_20)
  list(APPEND CMAKE_CUDA_COMPILE_FEATURES cuda_std_20)
endif()
set(CMAKE_CUDA_STANDARD 20)
set(CMAKE_CUDA_STANDARD_REQUIRED ON)
set(CMAKE_CUDA_EXTENSIONS OFF)
set(CMAKE_CUDA_VISIBILITY_PRESET hidden)

list(FILTER PHOSMIRA_CORE_SOURCES EXCLUDE REGEX "_emulated\\.cpp$")
file(GLOB PHOSMIRA_CUDA_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/beam/gpu/*.cu)
list(APPEND PHOSMIRA_CORE_SOURCES ${PHOSMIRA_CUDA_SOURCES})

function(phosmira_use_cuda_runtime target)
  target_compile_definitions(${target} PUBLIC PHOSMIRA_CUDA_RUNTIME=1)
  target_link_libraries(${target} PUBLIC CUDA::cudart_static)
  # Single precision with the hardware's fast approximations and denormals flushed to zero.
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CUDA>:--use_fast_math -Xcompiler=-Wall,-Wextra>)
endfunction()

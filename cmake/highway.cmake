# Highway, the kernels' SIMD library, as the target hwy::hwy. On the host it is Debian's
# libhwy-dev. Debian ships it built for the host only, so for the browser its headers
# alone serve: there the kernels compile for the one static target (Highway's portable
# emulated vectors, as wasm without SIMD has no double vectors), which calls nothing in
# libhwy. The headers come through a folder of their own, not all of /usr/include.
if(EMSCRIPTEN)
    find_path(HWY_HEADERS hwy/highway.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT HWY_HEADERS)
        message(FATAL_ERROR "Highway's headers (Debian's libhwy-dev) were not found")
    endif()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/hwy-headers)
    file(CREATE_LINK ${HWY_HEADERS}/hwy ${CMAKE_BINARY_DIR}/hwy-headers/hwy SYMBOLIC)
    add_library(hwy::hwy INTERFACE IMPORTED)
    target_include_directories(hwy::hwy INTERFACE ${CMAKE_BINARY_DIR}/hwy-headers)
    target_compile_definitions(hwy::hwy INTERFACE HWY_COMPILE_ONLY_STATIC)
else()
    find_package(hwy REQUIRED)
endif()

# libsodium for WebAssembly, compiled from Debian's source package that scripts/bootstrap
# unpacked (with Debian's patches) into .cache/. Nothing of libsodium is kept in git.
file(GLOB SODIUM_SRC_DIR LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/.cache/libsodium-src/libsodium-*)
list(FILTER SODIUM_SRC_DIR EXCLUDE REGEX "\\.(tar|dsc|orig|debian)")
list(GET SODIUM_SRC_DIR 0 SODIUM_SRC_DIR)
if(NOT EXISTS ${SODIUM_SRC_DIR}/src/libsodium)
  message(FATAL_ERROR "libsodium source missing; run scripts/bootstrap")
endif()

set(SODIUM_LIB ${SODIUM_SRC_DIR}/src/libsodium)
file(GLOB_RECURSE SODIUM_SOURCES ${SODIUM_LIB}/*.c)
set(SODIUM_INCLUDE ${CMAKE_BINARY_DIR}/sodium-include)
file(COPY ${SODIUM_LIB}/include/ DESTINATION ${SODIUM_INCLUDE} PATTERN "*.in" EXCLUDE)
set(VERSION 1.0.18)
set(SODIUM_LIBRARY_VERSION_MAJOR 10)
set(SODIUM_LIBRARY_VERSION_MINOR 3)
set(SODIUM_LIBRARY_MINIMAL_DEF "")
configure_file(${SODIUM_LIB}/include/sodium/version.h.in ${SODIUM_INCLUDE}/sodium/version.h @ONLY)

add_library(sodium STATIC ${SODIUM_SOURCES})
target_include_directories(sodium SYSTEM PUBLIC ${SODIUM_INCLUDE})
target_include_directories(sodium PRIVATE ${SODIUM_INCLUDE}/sodium)
target_compile_definitions(sodium PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_C_VARARRAYS=1
  HAVE_ALLOCA_H=1 HAVE_ALLOCA=1 HAVE_POSIX_MEMALIGN=1 HAVE_EXPLICIT_BZERO=1 HAVE_INLINE_ASM=1
  HAVE_SYS_MMAN_H=1 PUBLIC SODIUM_STATIC=1)
target_compile_options(sodium PRIVATE -O3 -fno-strict-aliasing -fwrapv -w)

# zlib for WebAssembly, compiled from Debian's source package that scripts/bootstrap
# unpacked (with Debian's patches) into .cache/. Nothing of zlib is kept in git.
file(GLOB ZLIB_SRC_DIR LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/.cache/zlib-src/zlib-*)
list(FILTER ZLIB_SRC_DIR EXCLUDE REGEX "\\.(tar|dsc|orig|debian)")
list(GET ZLIB_SRC_DIR 0 ZLIB_SRC_DIR)
if(NOT EXISTS ${ZLIB_SRC_DIR}/inflate.c)
  message(FATAL_ERROR "zlib source missing; run scripts/bootstrap")
endif()

# The library proper: the C files at the top of the tree (no minizip, examples or tests).
set(ZLIB_SOURCES)
foreach(name adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast
             inflate inftrees trees uncompr zutil)
  list(APPEND ZLIB_SOURCES ${ZLIB_SRC_DIR}/${name}.c)
endforeach()

# zconf.h as shipped reads unistd.h for off_t; a copy of the two headers keeps the rest of
# the source tree out of the include path.
set(ZLIB_INCLUDE ${CMAKE_BINARY_DIR}/zlib-include)
file(COPY ${ZLIB_SRC_DIR}/zlib.h ${ZLIB_SRC_DIR}/zconf.h DESTINATION ${ZLIB_INCLUDE})

add_library(zlib_wasm STATIC ${ZLIB_SOURCES})
target_include_directories(zlib_wasm SYSTEM PUBLIC ${ZLIB_INCLUDE})
target_compile_definitions(zlib_wasm PRIVATE HAVE_UNISTD_H=1 HAVE_STDARG_H=1)
target_compile_options(zlib_wasm PRIVATE -O3 -w)
add_library(ZLIB::ZLIB ALIAS zlib_wasm)

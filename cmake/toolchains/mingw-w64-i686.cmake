# Cross build for 32-bit Windows with mingw-w64 (i686), tests run through Wine.
#
#   cmake -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake \
#         -DKEEL_WINDOWS_DEPS=<prefix from scripts/build-windows-deps.sh>
#
# Everything is linked statically (libgcc, libstdc++, winpthread, zlib) so the
# DLL and the test executables run under Wine with no extra DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KEEL_MINGW_TRIPLE i686-w64-mingw32)
set(KEEL_MINGW_SYSROOT /usr/${KEEL_MINGW_TRIPLE})

# The posix thread model gives std::thread and std::mutex; fall back to the
# default compilers when the posix variants are not installed.
find_program(KEEL_MINGW_CC NAMES ${KEEL_MINGW_TRIPLE}-gcc-posix ${KEEL_MINGW_TRIPLE}-gcc REQUIRED)
find_program(KEEL_MINGW_CXX NAMES ${KEEL_MINGW_TRIPLE}-g++-posix ${KEEL_MINGW_TRIPLE}-g++ REQUIRED)
find_program(KEEL_MINGW_WINDRES NAMES ${KEEL_MINGW_TRIPLE}-windres windres REQUIRED)
set(CMAKE_C_COMPILER ${KEEL_MINGW_CC})
set(CMAKE_CXX_COMPILER ${KEEL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${KEEL_MINGW_WINDRES})

# Prefix holding the cross-built UCL, Lua and GoogleTest.
set(KEEL_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Prefix of the cross-built Windows dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KEEL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${KEEL_MINGW_SYSROOT} ${KEEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH ${KEEL_WINDOWS_DEPS})

# pkg-config must see only the cross-built .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${KEEL_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The static zlib, not the import library of zlib1.dll.
if(EXISTS ${KEEL_MINGW_SYSROOT}/lib/libz.a)
    set(ZLIB_LIBRARY ${KEEL_MINGW_SYSROOT}/lib/libz.a CACHE FILEPATH "zlib for ${KEEL_MINGW_TRIPLE}")
    set(ZLIB_INCLUDE_DIR ${KEEL_MINGW_SYSROOT}/include CACHE PATH "zlib headers for ${KEEL_MINGW_TRIPLE}")
endif()

set(KEEL_MINGW_STATIC_FLAGS "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${KEEL_MINGW_STATIC_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${KEEL_MINGW_STATIC_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${KEEL_MINGW_STATIC_FLAGS}")

# ctest (and gtest_discover_tests) run the .exe files through Wine.
find_program(KEEL_WINE NAMES wine)
if(KEEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KEEL_WINE})
endif()

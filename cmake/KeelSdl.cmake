# The Linux window backend (src/platform/os/posix/window_sdl.cpp) makes its
# window, events, pointer and text input with SDL2. Included right after the
# keel target is defined. Without SDL2 (KEEL_WITH_SDL2=OFF, for headless
# builds) src/platform/os/posix/window_headless.cpp reports that no window
# system exists. The Windows build uses the system's user interface.
if(NOT WIN32)
  option(KEEL_WITH_SDL2 "Linux: real windows through SDL2" ON)
  if(KEEL_WITH_SDL2)
    pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
    target_compile_definitions(keel_objects PRIVATE KEEL_WITH_SDL2)
    target_link_libraries(keel_objects PUBLIC PkgConfig::SDL2)
    target_link_libraries(keel PRIVATE PkgConfig::SDL2)
  endif()
endif()

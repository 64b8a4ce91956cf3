// keel: export macro and the library's version.
//
// Every function and class that a host may call is marked KEEL_API. The
// library is built with hidden visibility, so anything without the mark stays
// private to the shared library (or the DLL on Windows).
#pragma once

#define KEEL_VERSION_MAJOR 0
#define KEEL_VERSION_MINOR 1
#define KEEL_VERSION_PATCH 0

#if defined(_WIN32)
#  if defined(KEEL_BUILDING)
#    define KEEL_API __declspec(dllexport)
#  elif defined(KEEL_STATIC)
#    define KEEL_API
#  else
#    define KEEL_API __declspec(dllimport)
#  endif
#else
#  if defined(KEEL_BUILDING)
#    define KEEL_API __attribute__((visibility("default")))
#  else
#    define KEEL_API
#  endif
#endif

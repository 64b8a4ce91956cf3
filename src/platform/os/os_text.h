// Operating-system seam for text in the ANSI code page: conversion between
// the narrow code page and UTF-16.
//
// Windows converts with the system's ANSI code page (CP_ACP) whatever the
// setting says. POSIX has no such system setting, so the code page is a
// process-wide setting of this layer, 1252 (Western European) until a host
// sets another one (936 for GBK, 950 for Big5, ...); conversion goes through
// the C library's iconv.
//
// Threads: the setting is made at start-up; conversions may run on any thread.
#pragma once

#include <cstdint>

namespace keel {
namespace os {

// Chooses the code page of narrow text. POSIX: false (and the old setting
// kept) when iconv cannot convert that code page. Windows: nothing is stored,
// since the system's code page always applies; true when it equals codePage.
bool SetAnsiCodePage(uint32_t codePage);
// POSIX: the setting; Windows: the system's ANSI code page.
uint32_t GetAnsiCodePage();

// Converts srcBytes bytes (a terminating zero among them is converted like
// any byte) into at most destUnits UTF-16 units. Returns the units written;
// 0 on an invalid or incomplete character, when dest is too small, or when
// srcBytes or destUnits is not positive, with *error the system's error code.
int32_t AnsiToWide(const char* src, int32_t srcBytes, uint16_t* dest, int32_t destUnits, int* error);

// Converts srcUnits UTF-16 units into at most destBytes bytes; a unit the code
// page cannot show becomes '?'. Returns the bytes written; 0 when dest is too
// small or the arguments are not positive, with *error the system's error code.
int32_t WideToAnsi(const uint16_t* src, int32_t srcUnits, char* dest, int32_t destBytes, int* error);

}  // namespace os
}  // namespace keel

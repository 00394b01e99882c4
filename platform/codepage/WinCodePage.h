#pragma once
// Code-page conversion with the shapes of the two Windows conversion calls,
// written on ICU. Wide text is char16_t. The system code page (what CP_ACP,
// CP_THREAD_ACP and the engine's "-1" mean) is 1252 unless a test sets it.

#include "platform/base/WinTypes.h"

#include <cstdint>

constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_OEMCP = 1;
constexpr uint32_t CP_MACCP = 2;
constexpr uint32_t CP_THREAD_ACP = 3;
constexpr uint32_t CP_UTF7 = 65000;
constexpr uint32_t CP_UTF8 = 65001;

constexpr uint32_t MB_PRECOMPOSED = 0x00000001;
constexpr uint32_t MB_COMPOSITE = 0x00000002;
constexpr uint32_t MB_ERR_INVALID_CHARS = 0x00000008;

constexpr uint32_t WC_COMPOSITECHECK = 0x00000200;
constexpr uint32_t WC_DEFAULTCHAR = 0x00000040;
constexpr uint32_t WC_NO_BEST_FIT_CHARS = 0x00000400;
constexpr uint32_t WC_ERR_INVALID_CHARS = 0x00000080;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// Failures are reported through the platform's last error (GetLastError).

// 16-bit text to bytes. wideLength -1 means NUL-terminated (the terminator is
// converted too). byteCapacity 0 measures. Returns the bytes written or
// needed, 0 on failure (see GetLastError). Without a default character "?"
// is used; *usedDefaultChar becomes nonzero only when the default character
// was written (a best-fit mapping, U+0141 to "L", does not count). For
// CP_UTF8 both default arguments must be null and flags 0 or
// WC_ERR_INVALID_CHARS.
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* wide, int wideLength,
                        char* bytes, int byteCapacity, const char* defaultChar,
                        int32_t* usedDefaultChar);

// Bytes to 16-bit text. byteLength -1 means NUL-terminated. wideCapacity 0
// measures. Returns the units written or needed, 0 on failure.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* bytes, int byteLength,
                        char16_t* wide, int wideCapacity);

// The system code page (1252 by default).
uint32_t GetACP();
void setSystemCodePage(uint32_t codePage);

// The shape of "ConvertINetMultiByteToUnicode" of the original platform's
// run-time conversion library ("Mlang.dll"), which callers look up by name.
// That library is not on this platform, so the lookup finds nothing.
using ConvertINetMultiByteToUnicodeFn = int32_t (*)(uint32_t* mode, uint32_t codePage,
                                                    const char* source, int32_t* sourceSize,
                                                    char16_t* destination,
                                                    int32_t* destinationSize);

/*
 * Declares the fixed-width integers, pointer-sized types and handle types that the other simulated
 * Windows headers build on. Under LLP64 a LONG stays 32 bits while pointers take 64, so LONG maps
 * to std::int32_t rather than the compiler's long, which is 64 bits on most other 64-bit
 * platforms.
 */
#pragma once
// Basic Windows types with their documented x64 (LLP64) sizes, for the simulated desktop.

#include <cstdint>

#define WINAPI
#define CALLBACK
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using WCHAR = wchar_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using SIZE_T = ULONG_PTR;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;
using LPCWSTR = const wchar_t*;

// Tags left incomplete on purpose: each handle becomes its own pointer type, so passing an HDC
// where an HWND is expected fails to compile.
struct HWND__;
struct HDC__;
struct HBITMAP__;
struct HINSTANCE__;
struct HHOOK__;
using HANDLE = void*;
using HWND = HWND__*;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HHOOK = HHOOK__*;

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

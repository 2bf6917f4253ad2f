/*
 * Declares finding and reading resources in a loaded module, such as string tables, and showing a
 * message box.
 */
#pragma once

#include "winapi/decl/library.h"
#include "winapi/decl/process.h"
#include "winapi/decl/types.h"

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

#define MAKEINTRESOURCEA(i) \
  (reinterpret_cast<const char*>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
/* An integer id travels as a pointer whose high bits are zero, and IS_INTRESOURCE tests exactly
   that, so RT_STRING (6) is an id, not text. */
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define RT_STRING MAKEINTRESOURCEW(6)
#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
/* The sublanguage takes the bits from 10 up and the primary language the bits below, so
   MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) is 0. */
#define MAKELANGID(primary, sub) \
  (static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define IDOK 1

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

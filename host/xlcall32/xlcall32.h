// The callback library's own interface, for the host that loads it.
#pragma once

#include "xlcall/xlcall.h"

#ifdef _WIN32
#define XLCALL32_EXPORT extern "C" __declspec(dllexport)
#else
#define XLCALL32_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using XlcallHandler = int (*)(int function, XlOper* result, int count, XlOper* args[]);

// Routes every Excel4v call to `handler` (null: every call fails with xlretFailed).
XLCALL32_EXPORT void xlcallSetHandler(XlcallHandler handler);
XLCALL32_EXPORT int XLCALL_STDCALL Excel4v(int function, XlOper* result, int count, XlOper* args[]);

// How the add-in's entry points and worksheet functions are exported: undecorated C names with the
// host's calling convention (the .def file strips the stdcall decoration on Windows).
#pragma once

#include "addin/xlcall.h"

#ifdef _WIN32
#define XLL_EXPORT extern "C"
#else
#define XLL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The one include for Windows calls. On Windows it is the system's own header; elsewhere it is
// our declaration of the subset we use, implemented by the in-process simulation in sim/.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "winapi/decl/errors.h"
#include "winapi/decl/files.h"
#include "winapi/decl/handles.h"
#include "winapi/decl/library.h"
#include "winapi/decl/registry.h"
#include "winapi/decl/types.h"
#endif

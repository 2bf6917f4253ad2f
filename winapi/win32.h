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
// What WIN32_LEAN_AND_MEAN leaves out: COM and OLE Automation, the shell, the Windows Installer.
#include <msi.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#else
#include "winapi/decl/com.h"
#include "winapi/decl/errors.h"
#include "winapi/decl/files.h"
#include "winapi/decl/handles.h"
#include "winapi/decl/kernel.h"
#include "winapi/decl/library.h"
#include "winapi/decl/msi.h"
#include "winapi/decl/process.h"
#include "winapi/decl/registry.h"
#include "winapi/decl/resources.h"
#include "winapi/decl/types.h"
#endif

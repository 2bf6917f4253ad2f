/*
 * Declares CloseHandle, which releases a HANDLE.
 */
#pragma once

#include "winapi/decl/types.h"

BOOL CloseHandle(HANDLE handle);

// The Windows Installer's product features.
#pragma once

#include "winapi/decl/types.h"

// Negative states mean the query failed or had no answer; no state is zero, and 1 to 4 tell how a
// feature is present.
enum INSTALLSTATE {
  INSTALLSTATE_INVALIDARG = -2,
  INSTALLSTATE_UNKNOWN = -1,
  INSTALLSTATE_ADVERTISED = 1,
  INSTALLSTATE_ABSENT = 2,
  INSTALLSTATE_LOCAL = 3,
  INSTALLSTATE_SOURCE = 4,
};

#define ERROR_UNKNOWN_PRODUCT 1605L

UINT MsiEnumFeaturesW(LPCWSTR product, DWORD index, LPWSTR feature, LPWSTR parent);
INSTALLSTATE MsiQueryFeatureStateW(LPCWSTR product, LPCWSTR feature);

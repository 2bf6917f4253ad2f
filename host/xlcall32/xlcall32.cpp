// The host's callback library ("xlcall32.dll"; libxlcall32.so on Linux). It only forwards: the host
// process installs the handler that answers, before it opens any add-in.
#include "host/xlcall32/xlcall32.h"

namespace {
XlcallHandler handler = nullptr;
}

XLCALL32_EXPORT void xlcallSetHandler(XlcallHandler h) {
  handler = h;
}

XLCALL32_EXPORT int XLCALL_STDCALL Excel4v(int function, XlOper* result, int count,
                                           XlOper* args[]) {
  if (handler != nullptr) return handler(function, result, count, args);
  if (result != nullptr) {
    result->val.err = xlerrValue;
    result->xltype = xltypeErr;
  }
  return xlretFailed;
}

// Small worksheet functions that work on no attendance record.
#include "addin/exports.h"
#include "addin/oper.h"

// The second argument when the first is itself an error value (an array holding errors is not),
// else the first; either way a copy the host frees through xlAutoFree.
XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_IfError(XlOper* value, XlOper* fallback) {
  return xll::resultBarrier([&] {
    xll::Oper copy = xll::Oper::copyOf(xlKindOf(*value) == xltypeErr ? *fallback : *value);
    return xll::release(copy);
  });
}

XLL_EXPORT short XLCALL_STDCALL KRNO_IsOdd(int n) {
  return n % 2 != 0 ? 1 : 0;
}

XLL_EXPORT short XLCALL_STDCALL KRNO_IsEven(int n) {
  return n % 2 == 0 ? 1 : 0;
}

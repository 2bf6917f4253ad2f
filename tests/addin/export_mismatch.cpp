// Never built into a program: the test addin.ExportDisagreeingWithItsRowIsRefused compiles it and
// expects the build to refuse it. KRNO_IsOdd's row says "AJ", a short from an int; this takes a
// double, which under stdcall takes eight bytes off the stack where the host pushed four.
#include "addin/exports.h"

XLL_EXPORT short XLCALL_STDCALL KRNO_IsOdd(double n) {
  return n > 0;
}

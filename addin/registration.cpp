// The host's entry points: binding the callback, registering and removing the worksheet functions,
// and taking back the results it was given.
#include <string_view>

#include "addin/exports.h"
#include "addin/oper.h"
#include "winapi/win32.h"

namespace xll {

namespace {

struct FunctionRow {
  const char* procedure;  // also the name formulas call it by
  const char* typeText;   // result letter, then one letter per argument
};

constexpr FunctionRow rows[] = {
#define XLL_FUNCTION(procedure, typeText) {#procedure, typeText},
#include "addin/functions.inc"
#undef XLL_FUNCTION
};

void registerAll() {
  HostOper fileName;
  callHost(xlGetName, fileName);
  for (const FunctionRow& row : rows) {
    const Oper functionText{std::string_view(row.procedure)};
    const Oper typeText{std::string_view(row.typeText)};
    const Oper procedure{std::string_view(row.procedure)};
    HostOper id;
    callHost(xlfRegister, id, fileName.value(), procedure.record(), typeText.record(),
             functionText.record());
  }
}

void removeAll() {
  for (const FunctionRow& row : rows) {
    const Oper functionText{std::string_view(row.procedure)};
    HostOper removed;
    callHost(xlfSetName, removed, functionText.record());
  }
}

}  // namespace
}  // namespace xll

XLL_EXPORT int XLCALL_STDCALL xlAutoOpen() {
  // The host library stays loaded for the life of the process: it is the host itself.
  HMODULE library = LoadLibraryW(L"xlcall32.dll");
  if (library == nullptr) return 0;
  FARPROC entry = GetProcAddress(library, "Excel4v");
  if (entry == nullptr) return 0;
  xll::bindExcel4v(reinterpret_cast<Excel4vProc>(reinterpret_cast<void (*)()>(entry)));
  return xll::barrier(0, [] {
    xll::registerAll();
    return 1;
  });
}

XLL_EXPORT int XLCALL_STDCALL xlAutoClose() {
  return xll::barrier(0, [] {
    xll::removeAll();
    return 1;
  });
}

XLL_EXPORT void XLCALL_STDCALL xlAutoFree(XlOper* record) {
  xll::autoFree(record);
}

// An add-in that breaks the host's memory rules on purpose, one way per function, so that tests can
// see the host's checks catch each. Built twice: with xlAutoFree, and without it
// (ROGUE_WITHOUT_AUTOFREE), where its results marked for the add-in to free cannot be handed back.
#include <cstring>

#include "xlcall/xlcall.h"
#include "winapi/win32.h"

#ifdef _WIN32
#define ROGUE_EXPORT extern "C" __declspec(dllexport)
#else
#define ROGUE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

Excel4vProc excel4v = nullptr;

using Bytes = unsigned char[32];

XlOper textRecord(const char* text, Bytes& bytes) {
  const std::size_t n = std::strlen(text);
  bytes[0] = static_cast<unsigned char>(n);
  std::memcpy(bytes + 1, text, n);
  XlOper r{};
  r.val.str = bytes;
  r.xltype = xltypeStr;
  return r;
}

int call(int function, XlOper* result, XlOper a) {
  XlOper* args[1] = {&a};
  return excel4v(function, result, 1, args);
}

int call(int function, XlOper* result, XlOper a, XlOper b) {
  XlOper* args[2] = {&a, &b};
  return excel4v(function, result, 2, args);
}

// The argument as text, from the host (the host owns the result).
XlOper hostText(XlOper* value) {
  XlOper kind{};
  kind.val.w = xltypeStr;
  kind.xltype = xltypeInt;
  XlOper text = xlNilRecord();
  call(xlCoerce, &text, *value, kind);
  return text;
}

XlOper* numberResult(double n) {
#ifdef ROGUE_WITHOUT_AUTOFREE
  // Nobody could free a heap record: the host is meant to complain, not the leak checker.
  static XlOper kept;
  XlOper* r = &kept;
#else
  auto* r = new XlOper;
#endif
  r->val.num = n;
  r->xltype = xltypeNum | xlbitDLLFree;
  return r;
}

struct Row {
  const char* name;
  const char* typeText;
};
constexpr Row rows[] = {
    {"ROGUE_Behaves", "PP"},  {"ROGUE_Keeps", "PP"},       {"ROGUE_FreesTwice", "PP"},
    {"ROGUE_FreesOwn", "PP"}, {"ROGUE_CallsInFree", "PP"}, {"ROGUE_ReturnsNull", "PP"},
    {"ROGUE_FreesAgainLater", "PP"},
};

bool callingInFree = false;

}  // namespace

ROGUE_EXPORT int XLCALL_STDCALL xlAutoOpen() {
  HMODULE library = LoadLibraryW(L"xlcall32.dll");
  if (library == nullptr) return 0;
  FARPROC entry = GetProcAddress(library, "Excel4v");
  if (entry == nullptr) return 0;
  excel4v = reinterpret_cast<Excel4vProc>(reinterpret_cast<void (*)()>(entry));
  XlOper name = xlNilRecord();
  if (excel4v(xlGetName, &name, 0, nullptr) != xlretSuccess) return 0;
  for (const Row& row : rows) {
    Bytes procedure, type;
    XlOper args[4] = {name, textRecord(row.name, procedure), textRecord(row.typeText, type),
                      textRecord(row.name, procedure)};
    XlOper* pointers[4] = {&args[0], &args[1], &args[2], &args[3]};
    excel4v(xlfRegister, nullptr, 4, pointers);
  }
  call(xlFree, nullptr, name);
  return 1;
}

ROGUE_EXPORT int XLCALL_STDCALL xlAutoClose() {
  return 1;
}

#ifndef ROGUE_WITHOUT_AUTOFREE
ROGUE_EXPORT void XLCALL_STDCALL xlAutoFree(XlOper* record) {
  if (callingInFree) {
    callingInFree = false;
    XlOper ignored = xlNilRecord();
    excel4v(xlGetName, &ignored, 0, nullptr);
    call(xlFree, nullptr, ignored);
  }
  delete record;
}
#endif

// Gives back what it asked for, once: no complaint.
ROGUE_EXPORT XlOper* XLCALL_STDCALL ROGUE_Behaves(XlOper* value) {
  XlOper text = hostText(value);
  call(xlFree, nullptr, text);
  return numberResult(1);
}

// Keeps a host value past its return.
ROGUE_EXPORT XlOper* XLCALL_STDCALL ROGUE_Keeps(XlOper* value) {
  hostText(value);
  return numberResult(2);
}

ROGUE_EXPORT XlOper* XLCALL_STDCALL ROGUE_FreesTwice(XlOper* value) {
  XlOper text = hostText(value);
  call(xlFree, nullptr, text);
  call(xlFree, nullptr, text);
  return numberResult(3);
}

// Gives back its value, then the same value again in its next call.
XlOper givenBackBefore = xlNilRecord();
ROGUE_EXPORT XlOper* XLCALL_STDCALL ROGUE_FreesAgainLater(XlOper* value) {
  if (givenBackBefore.xltype == xltypeStr) {
    call(xlFree, nullptr, givenBackBefore);
    givenBackBefore = xlNilRecord();
    return numberResult(7);
  }
  givenBackBefore = hostText(value);
  call(xlFree, nullptr, givenBackBefore);
  return numberResult(6);
}

// Hands the host a string of its own to free.
ROGUE_EXPORT XlOper* XLCALL_STDCALL ROGUE_FreesOwn(XlOper*) {
  Bytes mine;
  call(xlFree, nullptr, textRecord("mine", mine));
  return numberResult(4);
}

// Its xlAutoFree asks the host for more than xlFree.
ROGUE_EXPORT XlOper* XLCALL_STDCALL ROGUE_CallsInFree(XlOper*) {
  callingInFree = true;
  return numberResult(5);
}

// No record at all: the host shows #NUM!, and there is nothing to free.
ROGUE_EXPORT XlOper* XLCALL_STDCALL ROGUE_ReturnsNull(XlOper*) {
  return nullptr;
}

// Libraries through the dynamic loader. Not simulated: the add-in and the host's callback library
// are real shared objects on Linux too.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "winapi/win32.h"

namespace {

// Library names are ASCII in practice; anything else cannot name a file we build.
std::string narrow(LPCWSTR text) {
  std::string out;
  for (; *text != 0; ++text) {
    if (*text > 0x7f) return {};
    out.push_back(static_cast<char>(*text));
  }
  return out;
}

std::string sharedObjectName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  const std::string dll = ".dll";
  if (lower.size() > dll.size() && lower.compare(lower.size() - dll.size(), dll.size(), dll) == 0)
    lower.resize(lower.size() - dll.size());
  return "lib" + lower + ".so";
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = narrow(fileName);
  void* handle = name.empty() ? nullptr : dlopen(sharedObjectName(name).c_str(), RTLD_NOW);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  void* symbol = module == nullptr ? nullptr : dlsym(module, procName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC proc;
  static_assert(sizeof proc == sizeof symbol);
  std::memcpy(&proc, &symbol, sizeof proc);
  return proc;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Libraries through the dynamic loader: the add-in and the host's callback library are real shared
// objects on Linux too. Libraries that exist only in the simulation (Modules) come first.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "text/ascii.h"
#include "winapi/sim/modules.h"

namespace winsim {

namespace {

// A pointer's bits as another pointer type: the cast that Windows' own GetProcAddress implies.
template <class To, class From>
To sameBits(From from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

template <class Function>
FARPROC procOf(Function* function) {
  return sameBits<FARPROC>(function);
}

}  // namespace

void Modules::reset() {
  modules_.clear();
  add(L"msi.dll", {{"MsiEnumFeaturesW", 43, procOf(&MsiEnumFeaturesW)},
                   {"MsiQueryFeatureStateW", 111, procOf(&MsiQueryFeatureStateW)}});
}

void Modules::add(const std::wstring& fileName, std::vector<Export> exports) {
  modules_.push_back(
      std::make_unique<Module>(Module{text::lowerAscii(fileName), std::move(exports), 0}));
}

std::size_t Modules::loaded() const {
  std::size_t loads = 0;
  for (const auto& module : modules_) loads += module->loads;
  return loads;
}

Modules::Module* Modules::find(const std::wstring& fileName) {
  for (const auto& module : modules_)
    if (module->name == text::lowerAscii(fileName)) return module.get();
  return nullptr;
}

Modules::Module* Modules::byHandle(HMODULE handle) {
  for (const auto& module : modules_)
    if (reinterpret_cast<HMODULE>(module.get()) == handle) return module.get();
  return nullptr;
}

Modules& modules() {
  static Modules instance;
  return instance;
}

}  // namespace winsim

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
  std::string lower = text::lowerAscii(name);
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
  if (auto* simulated = winsim::modules().find(fileName)) {
    ++simulated->loads;
    return reinterpret_cast<HMODULE>(simulated);
  }
  const std::string name = narrow(fileName);
  void* handle = name.empty() ? nullptr : dlopen(sharedObjectName(name).c_str(), RTLD_NOW);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

// A name whose pointer value is below 0x10000 is an ordinal, as on Windows.
FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (auto* simulated = winsim::modules().byHandle(module)) {
    const auto value = reinterpret_cast<std::uintptr_t>(procName);
    for (const auto& entry : simulated->exports)
      if (value < 0x10000 ? entry.ordinal == value : entry.name == procName) return entry.proc;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = module == nullptr ? nullptr : dlsym(module, procName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return winsim::sameBits<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (auto* simulated = winsim::modules().byHandle(module)) {
    if (simulated->loads == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    --simulated->loads;
    return TRUE;
  }
  if (module == nullptr || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

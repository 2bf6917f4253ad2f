// Libraries that exist only in the simulation, served by LoadLibraryW and by GetProcAddress by
// name or by ordinal. After a reset the simulation's msi.dll is there, exporting
// MsiEnumFeaturesW (43) and MsiQueryFeatureStateW (111). Other names go to the dynamic loader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

class Modules final : public Area {
 public:
  struct Export {
    std::string name;
    WORD ordinal;
    FARPROC proc;
  };

  void reset() override;
  void add(const std::wstring& fileName, std::vector<Export> exports);
  // Loads not yet given back with FreeLibrary.
  std::size_t loaded() const;

  // Used by the simulated functions.
  struct Module {
    std::wstring name;  // folded
    std::vector<Export> exports;
    std::size_t loads = 0;
  };
  Module* find(const std::wstring& fileName);
  Module* byHandle(HMODULE module);

  Modules() { reset(); }
  ~Modules() override = default;

 private:
  std::vector<std::unique_ptr<Module>> modules_;
};

Modules& modules();

}  // namespace winsim

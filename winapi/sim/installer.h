// The Windows Installer: products with features and states.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

class Installer final : public Area {
 public:
  void reset() override { products_.clear(); }
  // A product and its features, in the order the installer lists them.
  void addProduct(const std::wstring& productCode,
                  std::vector<std::pair<std::wstring, INSTALLSTATE>> features);

  const std::vector<std::pair<std::wstring, INSTALLSTATE>>* features(
      const std::wstring& productCode) const;

 private:
  std::map<std::wstring, std::vector<std::pair<std::wstring, INSTALLSTATE>>> products_;
};

Installer& installer();

}  // namespace winsim

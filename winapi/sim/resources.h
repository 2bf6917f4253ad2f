// Resources and message boxes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

class Resources final : public Area {
 public:
  void reset() override;
  // A string table in Windows' layout: blocks of 16 strings, each a 16-bit length and its units.
  void addStringTable(HMODULE module, WORD language, const std::map<UINT, std::wstring>& strings);
  // Any resource as raw bytes, e.g. a string block cut short.
  void addResource(HMODULE module, WORD type, WORD name, WORD language,
                   std::vector<std::uint8_t> data);
  // The language a neutral lookup prefers when the resource exists in several.
  void setUserLanguage(WORD language) { userLanguage_ = language; }

  // Used by the simulated functions.
  struct Entry {
    HMODULE module;
    WORD type;
    WORD name;
    WORD language;
    std::vector<std::uint8_t> data;
  };
  const Entry* find(HMODULE module, WORD type, WORD name, WORD language) const;
  bool holds(const Entry* entry) const;

 private:
  std::vector<std::unique_ptr<Entry>> entries_;
  WORD userLanguage_ = 1033;
};

Resources& resources();

}  // namespace winsim

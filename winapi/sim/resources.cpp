/*
 * Simulates resource lookup and message boxes over a list of entries held by the Resources
 * singleton. Tests add raw resources or string tables. FindResourceExW hands out an Entry's
 * address as the HRSRC, and SizeofResource and LoadResource accept it only while the list holds
 * it. LoadResource returns the entry's own bytes, and LockResource passes them through. Each
 * function asks fault first and then logs its call with record.
 */
#include "winapi/sim/resources.h"
#include "winapi/sim/recorder.h"
#include "winapi/sim/registry.h"

namespace winsim {

void Resources::reset() {
  entries_.clear();
  userLanguage_ = 1033;
}

void Resources::addStringTable(HMODULE module, WORD language,
                               const std::map<UINT, std::wstring>& strings) {
  // Strings go in blocks of 16 numbered from 1: id 17 lands in block 2, slot 1.
  std::map<WORD, std::vector<std::wstring>> blocks;
  for (const auto& [id, text] : strings) {
    auto& block = blocks[static_cast<WORD>(id / 16 + 1)];
    // Unused slots stay empty strings, which encode as a zero length.
    block.resize(16);
    block[id % 16] = text;
  }
  for (const auto& [number, texts] : blocks) {
    std::vector<std::uint8_t> data;
    for (const auto& text : texts) {
      // Each slot is a 16-bit little-endian count of UTF-16 units followed by the units, with no
      // terminator: L"Hi" gives 02 00 48 00 69 00.
      const auto length = static_cast<std::uint16_t>(text.size());
      data.push_back(static_cast<std::uint8_t>(length & 0xFF));
      data.push_back(static_cast<std::uint8_t>(length >> 8));
      const auto bytes = utf16Bytes(text);
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // Each block becomes one resource of type 6, named by its block number.
    addResource(module, 6, number, language, std::move(data));
  }
}

void Resources::addResource(HMODULE module, WORD type, WORD name, WORD language,
                            std::vector<std::uint8_t> data) {
  // Entries sit behind unique_ptr, so their addresses, which serve as the HRSRC handles, stay
  // fixed as the list grows.
  entries_.push_back(std::make_unique<Entry>(Entry{module, type, name, language, std::move(data)}));
}

// A neutral lookup takes the neutral resource, else the user's language, else the first found.
const Resources::Entry* Resources::find(HMODULE module, WORD type, WORD name, WORD language) const {
  const Entry* first = nullptr;
  const Entry* user = nullptr;
  for (const auto& entry : entries_) {
    if (entry->module != module || entry->type != type || entry->name != name) continue;
    if (entry->language == language) return entry.get();
    if (entry->language == userLanguage_ && user == nullptr) user = entry.get();
    if (first == nullptr) first = entry.get();
  }
  // Only a neutral request falls back. Example with entries in languages 7 and 9 and user language
  // 9: asking for 7 gets 7, 0 gets 9, and 5 gets nothing.
  if (language != 0) return nullptr;
  return user != nullptr ? user : first;
}

// Compares addresses only and never dereferences, so a pointer the list does not hold is rejected
// without being read.
bool Resources::holds(const Entry* entry) const {
  for (const auto& own : entries_)
    if (own.get() == entry) return true;
  return false;
}

Resources& resources() {
  static Resources instance;
  return instance;
}

}  // namespace winsim

namespace {

const winsim::Resources::Entry* entryOf(HRSRC resource) {
  const auto* entry = reinterpret_cast<const winsim::Resources::Entry*>(resource);
  return winsim::resources().holds(entry) ? entry : nullptr;
}

}  // namespace

// Logged: module present, type, name (integer names only), language.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  // A string type or name is never looked up, though the low 16 bits of its pointer still go to
  // the log.
  const bool integers = IS_INTRESOURCE(type) && IS_INTRESOURCE(name);
  const auto typeId = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type));
  const auto nameId = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  winsim::ApiCall call{
      "FindResourceExW", {}, {module != nullptr ? 1 : 0, typeId, nameId, language}, 0};
  const winsim::Resources::Entry* entry = nullptr;
  // The fault is checked before anything else, so every call is counted. A fault sets its own code
  // as the last error and leaves entry null.
  if (const auto fault = winsim::resources().fault(call, ERROR_RESOURCE_NOT_FOUND))
    SetLastError(static_cast<DWORD>(*fault));
  else if (!integers ||
           (entry = winsim::resources().find(module, typeId, nameId, language)) == nullptr)
    SetLastError(ERROR_RESOURCE_NOT_FOUND);
  call.result = entry != nullptr ? 1 : 0;
  winsim::resources().record(std::move(call));
  return reinterpret_cast<HRSRC>(const_cast<winsim::Resources::Entry*>(entry));
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  const auto* entry = entryOf(resource);
  winsim::ApiCall call{"SizeofResource"};
  // A fault and an unknown handle both answer 0 bytes.
  const auto fault = winsim::resources().fault(call, ERROR_NOT_ENOUGH_MEMORY);
  call.result = entry != nullptr && !fault ? static_cast<DWORD>(entry->data.size()) : 0;
  return static_cast<DWORD>(winsim::resources().record(std::move(call)));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  const auto* entry = entryOf(resource);
  winsim::ApiCall call{"LoadResource"};
  const auto fault = winsim::resources().fault(call, ERROR_NOT_ENOUGH_MEMORY);
  // The returned memory is the entry's own data, not a copy, so it lives until the entries are
  // cleared.
  void* loaded =
      entry != nullptr && !fault ? const_cast<std::uint8_t*>(entry->data.data()) : nullptr;
  call.result = loaded != nullptr ? 1 : 0;
  winsim::resources().record(std::move(call));
  return loaded;
}

LPVOID LockResource(HGLOBAL resource) {
  winsim::ApiCall call{"LockResource"};
  const auto fault = winsim::resources().fault(call, ERROR_NOT_ENOUGH_MEMORY);
  // The handle is passed through unchecked, because LoadResource already returned the data pointer
  // itself.
  void* locked = fault ? nullptr : resource;
  call.result = locked != nullptr ? 1 : 0;
  winsim::resources().record(std::move(call));
  return locked;
}

// Logged: text, caption; owner present, style. Answers as if the user pressed OK.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // IDOK is the usual answer; a fault replaces it with 0 after setting the last error.
  winsim::ApiCall call{"MessageBoxW", {}, {owner != nullptr ? 1 : 0, type}, IDOK};
  call.texts = {winsim::argText(text), winsim::argText(caption)};
  if (const auto fault = winsim::resources().fault(call, ERROR_NOT_ENOUGH_MEMORY)) {
    SetLastError(static_cast<DWORD>(*fault));
    call.result = 0;
  }
  const auto result = static_cast<int>(call.result);
  winsim::resources().record(std::move(call));
  return result;
}

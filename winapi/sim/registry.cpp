/*
 * Simulates the registry functions over an in-memory tree held by the Registry singleton. Keys
 * live in a map under their lowercased full path, each keeping its values in order of first write.
 * Open handles are heap HKEY__ objects tracked in a set, and a handle counts as known only while
 * it is in that set or is one of the four roots. Each simulated call builds its log entry with
 * keyCall, asks refusal about an injected failure, an unknown handle or missing access, acts only
 * on ERROR_SUCCESS, and logs its status with logged. Tests seed the tree with createKey and
 * setValue and inject failures through failOpen, failSetValue and failQueryValue.
 */
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "text/ascii.h"
#include "winapi/sim/recorder.h"
#include "winapi/sim/registry.h"

namespace winsim {

namespace {

// Lookup is a linear scan comparing ASCII-lowercased names, so L"Path" and L"PATH" name the same
// value while the stored spelling is kept.
struct Key {
  std::vector<std::pair<std::wstring, RegValue>> values;  // in order of first write

  RegValue* find(const std::wstring& name) {
    const auto f = text::lowerAscii(name);
    for (auto& [n, v] : values)
      if (text::lowerAscii(n) == f) return &v;
    return nullptr;
  }
};

}  // namespace

struct Registry::Impl {
  // Holds every key made so far, including each parent and the root itself, e.g. hklm and
  // hklm\software.
  std::map<std::wstring, Key> keys;  // by folded full path
  // The handles handed out and not yet closed; RegCloseKey or reset deletes them.
  std::set<HKEY__*> open;
};

}  // namespace winsim

// An open key handle of the simulation.
struct HKEY__ {
  // Kept as spelled so the log shows it unchanged; every lookup lowercases it again.
  std::wstring path;  // full path as the caller spelled it
  // The access asked for at open or create, which refusal checks against what each later call
  // needs.
  REGSAM sam;
};

namespace winsim {

namespace {

// Only these four handles are roots; any other handle must be in the open set to be known.
const wchar_t* rootName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return L"HKCR";
  if (key == HKEY_CURRENT_USER) return L"HKCU";
  if (key == HKEY_LOCAL_MACHINE) return L"HKLM";
  if (key == HKEY_USERS) return L"HKU";
  return nullptr;
}

// The full path of `key` (a root or an open key) plus `subKey`; false for an unknown handle.
bool fullPath(HKEY key, const wchar_t* subKey, std::wstring& out) {
  auto& impl = registry().impl();
  if (const wchar_t* root = rootName(key)) {
    out = root;
  } else if (impl.open.count(key) != 0) {
    out = key->path;
  } else {
    return false;
  }
  // An empty or null sub-key names the key itself: HKEY_LOCAL_MACHINE with L"Software\X" gives
  // HKLM\Software\X, and with nullptr just HKLM.
  if (subKey != nullptr && *subKey != 0) {
    out += L'\\';
    out += subKey;
  }
  return true;
}

// Either right counts as wanting to write; failOpen's writeOnly filter applies this to the logged
// access mask.
bool wantsWrite(REGSAM sam) {
  return (sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

// Whether a logged call worked on `path`, and on value `name` when given.
Recorder::When on(const std::wstring& path, std::optional<std::wstring> name = std::nullopt) {
  if (name) name = text::lowerAscii(*name);
  // Both sides are lowercased to match the case-insensitive names. The value name is compared only
  // when one was given, so a path-only filter matches every call on that key, and a call logged
  // with no name never matches a named filter.
  return [path = text::lowerAscii(path), name = std::move(name)](const ApiCall& call) {
    return call.texts.at(0) && text::lowerAscii(*call.texts[0]) == path &&
           (!name ||
            (call.texts.size() > 1 && call.texts[1] && text::lowerAscii(*call.texts[1]) == *name));
  };
}

// The status a failure injected for this call answers, if any.
std::optional<LSTATUS> injected(const ApiCall& call) {
  // ERROR_ACCESS_DENIED is what a registry call answers when failCall picks it as the k-th call.
  const auto fault = registry().fault(call, ERROR_ACCESS_DENIED);
  return fault ? std::optional<LSTATUS>(static_cast<LSTATUS>(*fault)) : std::nullopt;
}

// The status becomes the logged result and comes back from record unchanged, so the return value
// and the log entry agree.
LSTATUS logged(ApiCall call, LSTATUS status) {
  call.result = status;
  return static_cast<LSTATUS>(registry().record(std::move(call)));
}

// The log entry of a call on an open key, or on a root and a sub-key: the key's full path into
// `path`, and false for an unknown handle.
ApiCall keyCall(const char* function, HKEY key, LPCWSTR subKey, std::wstring& path, bool& known) {
  known = fullPath(key, subKey, path);
  // An unknown handle is logged with no path, so no filter made by on can match it.
  return ApiCall{function, {known ? std::optional(path) : std::nullopt}};
}

// What a call meets before it does anything: a failure injected for it, an unknown handle, or an
// open key without the access it `needs` (none for opening, where `key` may be a root).
LSTATUS refusal(const ApiCall& call, HKEY key, bool known, REGSAM needs) {
  // The injected failure is checked first, so it answers even calls on unknown handles, and every
  // call reaching here counts toward failCall's k.
  if (const auto fault = injected(call)) return *fault;
  if (!known) return ERROR_INVALID_HANDLE;
  // A handle passes when it holds any one of the bits in needs.
  if (needs != 0 && (key->sam & needs) == 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

HKEY openHandle(const std::wstring& path, REGSAM sam) {
  // The open set keeps the handle until RegCloseKey, so reset can free it and openKeys can count
  // it.
  auto* key = new HKEY__{path, sam};
  registry().impl().open.insert(key);
  return key;
}

}  // namespace

Registry::Registry() : impl_(std::make_unique<Impl>()) {}
Registry::~Registry() {
  // Frees the handles still open when the singleton is destroyed.
  reset();
}

void Registry::reset() {
  // Handles are deleted before Impl is replaced, because the fresh Impl drops the set that points
  // to them. All keys and values go too.
  for (auto* key : impl_->open) delete key;
  *impl_ = Impl{};
}

// Example: HKLM\Software\X makes hklm and hklm\software in the loop, which stops before the last
// segment, and hklm\software\x on the final line.
void Registry::createKey(const std::wstring& path) {
  // Parents exist whenever a child does, as on Windows.
  for (std::size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    impl_->keys[text::lowerAscii(path.substr(0, at))];
  // operator[] adds an empty key only when none exists, so existing values survive.
  impl_->keys[text::lowerAscii(path)];
}

bool Registry::keyExists(const std::wstring& path) const {
  return impl_->keys.count(text::lowerAscii(path)) != 0;
}

void Registry::setValue(const std::wstring& path, const std::wstring& name, RegValue value) {
  // Writing a value first makes its key and all its parents.
  createKey(path);
  auto& key = impl_->keys[text::lowerAscii(path)];
  // A value that exists keeps its first spelling and its place in the order, and only its type and
  // data change. A new name goes to the end.
  if (auto* existing = key.find(name))
    *existing = std::move(value);
  else
    key.values.emplace_back(name, std::move(value));
}

// Returns a copy, so later writes don't change what the caller holds.
std::optional<RegValue> Registry::value(const std::wstring& path, const std::wstring& name) const {
  const auto it = impl_->keys.find(text::lowerAscii(path));
  if (it == impl_->keys.end()) return std::nullopt;
  if (auto* v = it->second.find(name)) return *v;
  return std::nullopt;
}

std::vector<std::wstring> Registry::valueNames(const std::wstring& path) const {
  std::vector<std::wstring> names;
  const auto it = impl_->keys.find(text::lowerAscii(path));
  // A missing key gives an empty list, just like a key with no values.
  if (it != impl_->keys.end())
    for (const auto& [n, v] : it->second.values) names.push_back(n);
  return names;
}

void Registry::failOpen(const std::wstring& path, LSTATUS status, bool writeOnly) {
  const auto onPath = on(path);
  // The same filter goes to both functions, each for every matching call, so the key stays
  // unreachable until the recorder is reset.
  for (const char* function : {"RegCreateKeyExW", "RegOpenKeyExW"})
    recorder().inject(function, status, [onPath, writeOnly](const ApiCall& call) {
      // numbers[1] is the access mask that both functions log.
      return onPath(call) && (!writeOnly || wantsWrite(static_cast<REGSAM>(call.numbers.at(1))));
    });
}

void Registry::failSetValue(const std::wstring& path, const std::wstring& name, LSTATUS status) {
  // Deletion is blocked too, so neither way of changing the value gets through.
  for (const char* function : {"RegSetValueExW", "RegDeleteValueW"})
    recorder().inject(function, status, on(path, name));
}

void Registry::failQueryValue(const std::wstring& path, const std::wstring& name, LSTATUS status,
                              std::size_t succeedFirst) {
  // succeedFirst is the skip and 1 the count. With succeedFirst 2, two matching queries answer as
  // usual, the third answers status, and later ones succeed again.
  recorder().inject("RegQueryValueExW", status, on(path, name), succeedFirst, 1);
}

std::size_t Registry::openKeys() const {
  return impl_->open.size();
}

Registry& registry() {
  static Registry instance;
  return instance;
}

std::vector<std::uint8_t> utf16Bytes(const std::wstring& text) {
  std::vector<std::uint8_t> bytes;
  // Each unit goes low byte first: L"Ab" gives 41 00 62 00.
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
  }
  return bytes;
}

RegValue dwordValue(std::uint32_t value) {
  // Little-endian: 0x12345678 gives 78 56 34 12.
  return RegValue{REG_DWORD,
                  {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

RegValue stringValue(const std::wstring& text, bool withTerminator) {
  RegValue v{REG_SZ, utf16Bytes(text)};
  // The terminator is one zero UTF-16 unit: L"A" gives 41 00 00 00.
  if (withTerminator) v.data.insert(v.data.end(), {0, 0});
  return v;
}

}  // namespace winsim

using winsim::ApiCall;
using winsim::registry;

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM sam,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  std::wstring path;
  bool known = false;
  ApiCall call = winsim::keyCall("RegCreateKeyExW", key, subKey, path, known);
  // Options then access mask, in the order the function takes them.
  call.numbers = {options, sam};
  // Creating checks no access on the parent handle, so any root or open key can create beneath it.
  const LSTATUS status = winsim::refusal(call, key, known, 0);
  if (status == ERROR_SUCCESS) {
    // Checked before createKey, which would make the key exist and turn every disposition into
    // opened.
    const bool existed = registry().keyExists(path);
    registry().createKey(path);
    *result = winsim::openHandle(path, sam);
    if (disposition != nullptr) *disposition = existed ? 2u : 1u;  // opened / created
  }
  return winsim::logged(std::move(call), status);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result) {
  std::wstring path;
  bool known = false;
  ApiCall call = winsim::keyCall("RegOpenKeyExW", key, subKey, path, known);
  call.numbers = {options, sam};
  LSTATUS status = winsim::refusal(call, key, known, 0);
  // A missing key is reported only after refusal, so an injected failure or an unknown handle wins
  // over ERROR_FILE_NOT_FOUND. On any failure *result is left untouched.
  if (status == ERROR_SUCCESS && !registry().keyExists(path)) status = ERROR_FILE_NOT_FOUND;
  if (status == ERROR_SUCCESS) *result = winsim::openHandle(path, sam);
  return winsim::logged(std::move(call), status);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataBytes) {
  // A null name reads the key's unnamed value, stored under the empty name.
  const std::wstring name = valueName != nullptr ? valueName : L"";
  std::wstring path;
  bool known = false;
  ApiCall call = winsim::keyCall("RegQueryValueExW", key, nullptr, path, known);
  call.texts.emplace_back(name);
  // Looked up only for a known handle, since an unknown one has no path.
  const auto stored = known ? registry().value(path, name) : std::nullopt;
  LSTATUS status = winsim::refusal(call, key, known, KEY_QUERY_VALUE);
  if (status == ERROR_SUCCESS && !stored) {
    status = ERROR_FILE_NOT_FOUND;
  } else if (status == ERROR_SUCCESS) {
    const auto size = static_cast<DWORD>(stored->data.size());
    if (type != nullptr) *type = stored->type;
    // The type is written even when the buffer is too small. Example: a 6-byte value with
    // *dataBytes 4 answers ERROR_MORE_DATA and sets *dataBytes to 6. With data null, the call is a
    // size query that succeeds and reports 6.
    if (data != nullptr && dataBytes != nullptr && *dataBytes < size) {
      status = ERROR_MORE_DATA;
    } else if (data != nullptr) {
      // A buffer without a size answers ERROR_INVALID_PARAMETER; only the type has been written.
      if (dataBytes == nullptr)
        status = ERROR_INVALID_PARAMETER;
      else
        std::copy(stored->data.begin(), stored->data.end(), data);
    }
    if (dataBytes != nullptr && status != ERROR_INVALID_PARAMETER) *dataBytes = size;
  }
  return winsim::logged(std::move(call), status);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataBytes) {
  const std::wstring name = valueName != nullptr ? valueName : L"";
  std::wstring path;
  bool known = false;
  ApiCall call = winsim::keyCall("RegSetValueExW", key, nullptr, path, known);
  call.texts.emplace_back(name);
  call.numbers = {type};
  // The data enters the log before refusal, so even a refused write shows what was sent, and the
  // stored value is built from this same copy.
  if (data != nullptr) call.bytes.assign(data, data + dataBytes);
  LSTATUS status = winsim::refusal(call, key, known, KEY_SET_VALUE);
  // Null data with size 0 is allowed and stores an empty value.
  if (status == ERROR_SUCCESS && data == nullptr && dataBytes != 0)
    status = ERROR_INVALID_PARAMETER;
  if (status == ERROR_SUCCESS) registry().setValue(path, name, winsim::RegValue{type, call.bytes});
  return winsim::logged(std::move(call), status);
}

LSTATUS RegCloseKey(HKEY key) {
  auto& open = registry().impl().open;
  // Closing asks for no fault, so it is never failed and never counts toward failCall's k.
  ApiCall call{"RegCloseKey", {std::nullopt}};
  LSTATUS status = ERROR_SUCCESS;
  // The handle leaves the set before its path is read, so only a live handle is dereferenced.
  // Roots and unknown or already-closed handles answer ERROR_INVALID_HANDLE and log no path.
  if (open.erase(key) == 1) {
    call.texts[0] = key->path;
    delete key;
  } else {
    status = ERROR_INVALID_HANDLE;
  }
  return winsim::logged(std::move(call), status);
}

// Names need room for their null; a name or data that does not fit answers ERROR_MORE_DATA with
// the data's size, as Windows does.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                      LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  auto& impl = registry().impl();
  std::wstring path;
  bool known = false;
  ApiCall call = winsim::keyCall("RegEnumValueW", key, nullptr, path, known);
  // The name found and its type are filled in before refusal, so filters injected for this call
  // can see them.
  call.texts.emplace_back(std::nullopt);
  call.numbers = {index, REG_NONE};
  const auto it = known ? impl.keys.find(text::lowerAscii(path)) : impl.keys.end();
  // An unknown key or an index past the last value becomes ERROR_NO_MORE_ITEMS, but only after
  // refusal.
  const bool listed = it != impl.keys.end() && index < it->second.values.size();
  if (listed) {
    const auto& [name, value] = it->second.values[index];
    call.texts[1] = name;
    call.numbers[1] = value.type;
  }
  LSTATUS status = winsim::refusal(call, key, known, KEY_QUERY_VALUE);
  if (status == ERROR_SUCCESS && !listed) status = ERROR_NO_MORE_ITEMS;
  // A null name buffer or length answers ERROR_INVALID_PARAMETER before anything is written.
  if (status == ERROR_SUCCESS && (valueName == nullptr || valueNameLength == nullptr))
    status = ERROR_INVALID_PARAMETER;
  if (status == ERROR_SUCCESS) {
    const auto& [name, value] = it->second.values[index];
    const auto size = static_cast<DWORD>(value.data.size());
    if (type != nullptr) *type = value.type;
    // A 4-character name needs *valueNameLength of at least 5, and success sets it to 4. On
    // ERROR_MORE_DATA the name length is left as passed, while the type has already been written.
    if (*valueNameLength <= name.size() ||
        (data != nullptr && (dataBytes == nullptr || *dataBytes < size))) {
      status = ERROR_MORE_DATA;
    } else {
      name.copy(valueName, name.size());
      valueName[name.size()] = 0;
      *valueNameLength = static_cast<DWORD>(name.size());
      if (data != nullptr) std::copy(value.data.begin(), value.data.end(), data);
      // Only a read that succeeds logs the data.
      call.bytes = value.data;
    }
    // The data size is reported even on ERROR_MORE_DATA and when data is null.
    if (dataBytes != nullptr) *dataBytes = size;
  }
  return winsim::logged(std::move(call), status);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  auto& impl = registry().impl();
  const std::wstring name = valueName != nullptr ? valueName : L"";
  std::wstring path;
  bool known = false;
  ApiCall call = winsim::keyCall("RegDeleteValueW", key, nullptr, path, known);
  call.texts.emplace_back(name);
  LSTATUS status = winsim::refusal(call, key, known, KEY_SET_VALUE);
  if (status == ERROR_SUCCESS) {
    auto& values = impl.keys[text::lowerAscii(path)].values;
    // Names compare case-insensitively here too. Erasing keeps the other values in order, so later
    // RegEnumValueW indices past it shift down by one.
    const auto found = std::find_if(values.begin(), values.end(), [&](const auto& entry) {
      return text::lowerAscii(entry.first) == text::lowerAscii(name);
    });
    if (found == values.end())
      status = ERROR_FILE_NOT_FOUND;
    else
      values.erase(found);
  }
  return winsim::logged(std::move(call), status);
}

#include <algorithm>
#include <set>

#include "winapi/sim/fold.h"
#include "winapi/sim/world.h"

namespace winsim {

namespace {

struct Key {
  std::vector<std::pair<std::wstring, RegValue>> values;  // in order of first write

  RegValue* find(const std::wstring& name) {
    const auto f = folded(name);
    for (auto& [n, v] : values)
      if (folded(n) == f) return &v;
    return nullptr;
  }
};

struct OpenFailure {
  LSTATUS status;
  bool writeOnly;
};

}  // namespace

struct Registry::Impl {
  std::map<std::wstring, Key> keys;  // by folded full path
  std::map<std::wstring, OpenFailure> openFailures;
  std::map<std::wstring, LSTATUS> setFailures;  // folded path + L'\n' + folded name
  struct QueryFailure {
    LSTATUS status;
    std::size_t succeedFirst;  // queries still answered as usual
  };
  std::map<std::wstring, QueryFailure> queryFailures;  // likewise
  std::set<HKEY__*> open;
};

}  // namespace winsim

// An open key handle of the simulation.
struct HKEY__ {
  std::wstring path;  // full path as the caller spelled it
  REGSAM sam;
};

namespace winsim {

namespace {

std::wstring valueSlot(const std::wstring& path, const std::wstring& name) {
  return folded(path) + L'\n' + folded(name);
}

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
  if (subKey != nullptr && *subKey != 0) {
    out += L'\\';
    out += subKey;
  }
  return true;
}

bool wantsWrite(REGSAM sam) {
  return (sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

LSTATUS openFailure(const std::wstring& path, REGSAM sam) {
  auto& failures = registry().impl().openFailures;
  const auto it = failures.find(folded(path));
  if (it == failures.end() || (it->second.writeOnly && !wantsWrite(sam))) return ERROR_SUCCESS;
  return it->second.status;
}

RegCall newCall(const char* function) {
  RegCall call;
  call.function = function;
  return call;
}

// A failure injected for this call, by its function or as the k-th call.
std::optional<LSTATUS> injected(const RegCall& call) {
  const auto fault = faults().take(call.function, ERROR_ACCESS_DENIED);
  return fault ? std::optional<LSTATUS>(static_cast<LSTATUS>(*fault)) : std::nullopt;
}

LSTATUS logged(RegCall call) {
  const LSTATUS status = call.status;
  registry().log(std::move(call));
  return status;
}

// The log entry of RegCreateKeyExW / RegOpenKeyExW, with the key's full path in `path` and the
// status of the opening so far (an unknown handle, an injected failure).
RegCall openingCall(const char* function, HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam,
                    std::wstring& path) {
  RegCall call = newCall(function);
  call.sam = sam;
  call.options = options;
  const auto fault = injected(call);
  if (!fullPath(key, subKey, path)) {
    call.status = ERROR_INVALID_HANDLE;
  } else {
    call.key = path;
    call.status = fault ? *fault : openFailure(path, sam);
  }
  return call;
}

// The full path of an open key into `path` and the call's log entry; false for an unknown handle.
bool onKey(HKEY key, RegCall& call, std::wstring& path) {
  if (!fullPath(key, nullptr, path)) {
    call.status = ERROR_INVALID_HANDLE;
    return false;
  }
  call.key = path;
  return true;
}

HKEY openHandle(const std::wstring& path, REGSAM sam) {
  auto* key = new HKEY__{path, sam};
  registry().impl().open.insert(key);
  return key;
}

}  // namespace

Registry::Registry() : impl_(std::make_unique<Impl>()) {}
Registry::~Registry() {
  reset();
}

void Registry::reset() {
  for (auto* key : impl_->open) delete key;
  *impl_ = Impl{};
  calls_.clear();
}

void Registry::createKey(const std::wstring& path) {
  // Parents exist whenever a child does, as on Windows.
  for (std::size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    impl_->keys[folded(path.substr(0, at))];
  impl_->keys[folded(path)];
}

bool Registry::keyExists(const std::wstring& path) const {
  return impl_->keys.count(folded(path)) != 0;
}

void Registry::setValue(const std::wstring& path, const std::wstring& name, RegValue value) {
  createKey(path);
  auto& key = impl_->keys[folded(path)];
  if (auto* existing = key.find(name))
    *existing = std::move(value);
  else
    key.values.emplace_back(name, std::move(value));
}

std::optional<RegValue> Registry::value(const std::wstring& path, const std::wstring& name) const {
  const auto it = impl_->keys.find(folded(path));
  if (it == impl_->keys.end()) return std::nullopt;
  if (auto* v = it->second.find(name)) return *v;
  return std::nullopt;
}

std::vector<std::wstring> Registry::valueNames(const std::wstring& path) const {
  std::vector<std::wstring> names;
  const auto it = impl_->keys.find(folded(path));
  if (it != impl_->keys.end())
    for (const auto& [n, v] : it->second.values) names.push_back(n);
  return names;
}

void Registry::failOpen(const std::wstring& path, LSTATUS status, bool writeOnly) {
  impl_->openFailures[folded(path)] = OpenFailure{status, writeOnly};
}

void Registry::failSetValue(const std::wstring& path, const std::wstring& name, LSTATUS status) {
  impl_->setFailures[valueSlot(path, name)] = status;
}

void Registry::failQueryValue(const std::wstring& path, const std::wstring& name, LSTATUS status,
                              std::size_t succeedFirst) {
  impl_->queryFailures[valueSlot(path, name)] = {status, succeedFirst};
}

void Registry::log(RegCall call) {
  winsim::calls().add(
      ApiCall{call.function, {call.key, call.valueName}, {call.status}, call.status});
  calls_.push_back(std::move(call));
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
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
  }
  return bytes;
}

RegValue dwordValue(std::uint32_t value) {
  return RegValue{REG_DWORD,
                  {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

RegValue stringValue(const std::wstring& text, bool withTerminator) {
  RegValue v{REG_SZ, utf16Bytes(text)};
  if (withTerminator) v.data.insert(v.data.end(), {0, 0});
  return v;
}

}  // namespace winsim

using winsim::RegCall;
using winsim::registry;

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM sam,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  std::wstring path;
  RegCall call = winsim::openingCall("RegCreateKeyExW", key, subKey, options, sam, path);
  if (call.status == ERROR_SUCCESS) {
    const bool existed = registry().keyExists(path);
    registry().createKey(path);
    *result = winsim::openHandle(path, sam);
    if (disposition != nullptr) *disposition = existed ? 2u : 1u;  // opened / created
  }
  return winsim::logged(std::move(call));
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result) {
  std::wstring path;
  RegCall call = winsim::openingCall("RegOpenKeyExW", key, subKey, options, sam, path);
  if (call.status == ERROR_SUCCESS && !registry().keyExists(path))
    call.status = ERROR_FILE_NOT_FOUND;
  if (call.status == ERROR_SUCCESS) *result = winsim::openHandle(path, sam);
  return winsim::logged(std::move(call));
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataBytes) {
  auto& impl = registry().impl();
  const std::wstring name = valueName != nullptr ? valueName : L"";
  RegCall call = winsim::newCall("RegQueryValueExW");
  call.valueName = name;
  const auto fault = winsim::injected(call);
  std::wstring path;
  if (!winsim::fullPath(key, nullptr, path)) {
    call.status = ERROR_INVALID_HANDLE;
  } else if ((key->sam & KEY_QUERY_VALUE) == 0 || fault) {
    call.key = path;
    call.status = fault ? *fault : ERROR_ACCESS_DENIED;
  } else {
    call.key = path;
    const auto failure = impl.queryFailures.find(winsim::valueSlot(path, name));
    const auto stored = registry().value(path, name);
    const bool fails = failure != impl.queryFailures.end() && failure->second.succeedFirst-- == 0;
    if (fails) {
      call.status = failure->second.status;
    } else if (!stored) {
      call.status = ERROR_FILE_NOT_FOUND;
    } else {
      const auto size = static_cast<DWORD>(stored->data.size());
      if (type != nullptr) *type = stored->type;
      call.type = stored->type;
      if (data != nullptr && dataBytes != nullptr && *dataBytes < size) {
        call.status = ERROR_MORE_DATA;
      } else if (data != nullptr) {
        if (dataBytes == nullptr) {
          call.status = ERROR_INVALID_PARAMETER;
        } else {
          std::copy(stored->data.begin(), stored->data.end(), data);
        }
      }
      if (dataBytes != nullptr && call.status != ERROR_INVALID_PARAMETER) *dataBytes = size;
    }
  }
  return winsim::logged(std::move(call));
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataBytes) {
  auto& impl = registry().impl();
  const std::wstring name = valueName != nullptr ? valueName : L"";
  RegCall call = winsim::newCall("RegSetValueExW");
  call.valueName = name;
  call.type = type;
  if (data != nullptr) call.data.assign(data, data + dataBytes);
  const auto fault = winsim::injected(call);
  std::wstring path;
  if (!winsim::fullPath(key, nullptr, path)) {
    call.status = ERROR_INVALID_HANDLE;
  } else {
    call.key = path;
    const auto failure = impl.setFailures.find(winsim::valueSlot(path, name));
    if (fault)
      call.status = *fault;
    else if ((key->sam & KEY_SET_VALUE) == 0)
      call.status = ERROR_ACCESS_DENIED;
    else if (failure != impl.setFailures.end())
      call.status = failure->second;
    else if (data == nullptr && dataBytes != 0)
      call.status = ERROR_INVALID_PARAMETER;
    else
      registry().setValue(path, name, winsim::RegValue{type, call.data});
  }
  return winsim::logged(std::move(call));
}

LSTATUS RegCloseKey(HKEY key) {
  auto& open = registry().impl().open;
  RegCall call = winsim::newCall("RegCloseKey");
  if (open.erase(key) == 1) {
    call.key = key->path;
    delete key;
  } else {
    call.status = ERROR_INVALID_HANDLE;
  }
  return winsim::logged(std::move(call));
}

// Names need room for their null; a name or data that does not fit answers ERROR_MORE_DATA with
// the data's size, as Windows does.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                      LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  auto& impl = registry().impl();
  RegCall call = winsim::newCall("RegEnumValueW");
  call.index = index;
  const auto fault = winsim::injected(call);
  std::wstring path;
  if (!winsim::onKey(key, call, path)) return winsim::logged(std::move(call));
  const auto it = impl.keys.find(winsim::folded(path));
  if (fault) {
    call.status = *fault;
  } else if ((key->sam & KEY_QUERY_VALUE) == 0) {
    call.status = ERROR_ACCESS_DENIED;
  } else if (it == impl.keys.end() || index >= it->second.values.size()) {
    call.status = ERROR_NO_MORE_ITEMS;
  } else if (valueName == nullptr || valueNameLength == nullptr) {
    call.status = ERROR_INVALID_PARAMETER;
  } else {
    const auto& [name, value] = it->second.values[index];
    const auto size = static_cast<DWORD>(value.data.size());
    call.valueName = name;
    call.type = value.type;
    if (type != nullptr) *type = value.type;
    if (*valueNameLength <= name.size() ||
        (data != nullptr && (dataBytes == nullptr || *dataBytes < size))) {
      call.status = ERROR_MORE_DATA;
    } else {
      name.copy(valueName, name.size());
      valueName[name.size()] = 0;
      *valueNameLength = static_cast<DWORD>(name.size());
      if (data != nullptr) std::copy(value.data.begin(), value.data.end(), data);
      call.data = value.data;
    }
    if (dataBytes != nullptr) *dataBytes = size;
  }
  return winsim::logged(std::move(call));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  auto& impl = registry().impl();
  const std::wstring name = valueName != nullptr ? valueName : L"";
  RegCall call = winsim::newCall("RegDeleteValueW");
  call.valueName = name;
  const auto fault = winsim::injected(call);
  std::wstring path;
  if (!winsim::onKey(key, call, path)) return winsim::logged(std::move(call));
  const auto failure = impl.setFailures.find(winsim::valueSlot(path, name));
  auto& values = impl.keys[winsim::folded(path)].values;
  const auto found = std::find_if(values.begin(), values.end(), [&](const auto& entry) {
    return winsim::folded(entry.first) == winsim::folded(name);
  });
  if (fault)
    call.status = *fault;
  else if ((key->sam & KEY_SET_VALUE) == 0)
    call.status = ERROR_ACCESS_DENIED;
  else if (failure != impl.setFailures.end())
    call.status = failure->second;
  else if (found == values.end())
    call.status = ERROR_FILE_NOT_FOUND;
  else
    values.erase(found);
  return winsim::logged(std::move(call));
}

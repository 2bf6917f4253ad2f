// Settings files built byte by byte, and the registry values each must become. Shared by the
// tests against the simulation and the tests of the real program under Wine.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "winapi/win32.h"

namespace settings_files {

using Bytes = std::vector<std::uint8_t>;

// The fifteen values in the order they must be written.
inline const std::vector<std::wstring> kNames = {L"OVERTIMEMODE",          L"VACATIONCALC",
                                                 L"LATEEARLYOUTCALC",      L"OVERTIMEEARLYIN",
                                                 L"OVERTIMELATEOUT",       L"SYSTEM_PASSWORD",
                                                 L"DEVICEMODEL",           L"AUTOFILL",
                                                 L"ENROLL_BACKUP_MODE",    L"WORKSHIFT_BACKUP_MODE",
                                                 L"WORKSPACE_LOCATION",    L"ENROLL_LAST_BACKUP",
                                                 L"WORKSHIFT_LAST_BACKUP", L"REWARDS",
                                                 L"COMPENSATIONS"};

inline Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A payload written field by field, remembering where each field (and each count) ends.
class Payload {
 public:
  Payload& add(const Bytes& field) {
    bytes.insert(bytes.end(), field.begin(), field.end());
    ends.push_back(bytes.size());
    return *this;
  }
  Payload& i32(std::int32_t v) { return add(le32(static_cast<std::uint32_t>(v))); }
  Payload& u8(std::uint8_t v) { return add({v}); }
  Payload& narrow(const std::string& text) {
    add(le32(static_cast<std::uint32_t>(text.size())));
    for (const char c : text) u8(static_cast<std::uint8_t>(c));
    return *this;
  }
  Payload& wide(const std::wstring& text) {
    add(le32(static_cast<std::uint32_t>(text.size())));
    for (const wchar_t c : text)
      add({static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF)});
    return *this;
  }
  // The file: length prefix (the payload's own length), payload, then `tail`.
  Bytes file(const Bytes& tail = {}) const {
    return cat({le32(static_cast<std::uint32_t>(bytes.size())), bytes, tail});
  }

  Bytes bytes;
  std::vector<std::size_t> ends;
};

struct Value {
  DWORD type;
  Bytes data;
};

struct Golden {
  const char* name;
  Bytes file;
  std::vector<Value> values;  // in the order of kNames
};

inline Value dword(std::uint32_t v) {
  return {REG_DWORD, le32(v)};
}

// Length 95, then 95 zero bytes: empty strings and lists.
inline Golden minimalFile() {
  Bytes file = {0x5F, 0, 0, 0};
  file.resize(99, 0);
  std::vector<Value> values(15, dword(0));
  values[5] = {REG_BINARY, Bytes(20, 0)};
  values[10] = {REG_SZ, {}};
  values[13] = values[14] = {REG_BINARY, {0, 0, 0, 0}};
  return {"minimal", file, values};
}

// Every field distinct, signed values negative, flags neither 0 nor 1, both kinds of list entry,
// a workspace path with a blank and a non-Latin letter, and bytes after the last list both
// inside the payload and after it.
inline Golden fullFile() {
  Payload p;
  p.i32(0x7EADBEEF).i32(1).i32(2).i32(-1).u8(1).u8(2);
  Bytes password;
  for (std::uint8_t i = 1; i <= 20; ++i) password.push_back(i);
  p.add(password);
  p.i32(-1).u8(3);
  p.u8(9).u8(8).u8(7).i32(-5).i32(6).i32(7).u8(1).narrow("ab").narrow("xyz");
  p.wide(L"D:\\Work space\\\x4E2D").i32(4).i32(5).i32(0x12345678).i32(-2);
  p.i32(2).i32(5).i32(-1).wide(L"ab");
  p.i32(2).i32(-1).wide(L"").i32(3);
  p.add({0xEE, 0xEE});

  std::vector<Value> values = {
      dword(1),
      dword(2),
      dword(0xFFFFFFFF),
      dword(1),
      dword(2),
      {REG_BINARY, password},
      dword(0xFFFFFFFF),
      dword(3),
      dword(4),
      dword(5),
      {REG_SZ, {'D', 0,   ':', 0,   '\\', 0,   'W', 0,   'o', 0,   'r', 0,    'k', 0,    ' ',
                0,   's', 0,   'p', 0,    'a', 0,   'c', 0,   'e', 0,   '\\', 0,   0x2D, 0x4E}},
      dword(0x12345678),
      dword(0xFFFFFFFE),
      {REG_BINARY,
       {0x02, 0, 0, 0, 0x05, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0x61, 0, 0x62, 0}},
      {REG_BINARY, {0x02, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x03, 0, 0, 0}}};
  return {"full", p.file({0xDD, 0xDD, 0xDD}), values};
}

}  // namespace settings_files

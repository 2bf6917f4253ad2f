// The real launcher.exe under Wine: started with exact command lines, its full exit code, the
// registry under both roots and the records of the stand-ins (tests/fixtures) read afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "tests/fixtures/stand_in_host.h"
#include "tests/support/installer.h"
#include "tests/support/launcher_strings.h"
#include "tests/support/wine_paths.h"
#include "tests/support/wine_process.h"
#include "tests/support/wine_registry.h"
#include "winapi/win32.h"

namespace {

using Bytes = std::vector<BYTE>;

const wchar_t* const kProductKey = L"Software\\Orvane\\Tallyhand";
const wchar_t* const kAddinKey = L"SOFTWARE\\Microsoft\\Office\\Excel\\Addins\\Brimwell.Connect";
const DWORD kMinusOne = 0xFFFFFFFF;
const DWORD kExcelMissing = 0xFFFFFFFD;
const wchar_t* const kUnknownProduct = L"{00000000-1111-2222-3333-444444444444}";

std::wstring disabledItemsKey(const wchar_t* version) {
  return std::wstring(L"SOFTWARE\\Microsoft\\Office\\") + version + L"\\Excel\\Resiliency\\DisabledItems";
}

DWORD runLauncher(const std::wstring& remainder, DWORD timeoutMs = 30000) {
  return runExact(windowsPath(LAUNCHER_EXE), remainder, timeoutMs);
}

// ---- the registry as the test arranges and reads it ---------------------------------------

// The names of a key's subkeys (RegEnumKeyExW) or values (RegEnumValueW).
template <class Enumerate>
std::vector<std::wstring> namesUnder(HKEY root, const std::wstring& path, Enumerate enumerate) {
  std::vector<std::wstring> names;
  base::ScopedRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (enumerate(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, length);
  }
  return names;
}

void deleteTree(HKEY root, const std::wstring& path) {
  for (const auto& child : namesUnder(root, path, RegEnumKeyExW))
    deleteTree(root, path + L"\\" + child);
  const LSTATUS status = RegDeleteKeyW(root, path.c_str());
  ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

void setValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
              const Bytes& data) {
  base::ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                            nullptr),
            ERROR_SUCCESS);
  const LSTATUS status =
      RegSetValueExW(key.get(), name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  ASSERT_EQ(status, ERROR_SUCCESS);
}

Bytes le32(DWORD v) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
          static_cast<BYTE>(v >> 24)};
}
Bytes utf16(const std::wstring& text) {
  Bytes bytes;
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
  }
  return bytes;
}
void setDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value) {
  setValue(root, path, name, REG_DWORD, le32(value));
}
// Stored without a null: Windows adds one that the count leaves out when the unit after the data
// is null, so the unit there is not.
void setString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  base::ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                            nullptr),
            ERROR_SUCCESS);
  Bytes data = utf16(text);
  const auto size = static_cast<DWORD>(data.size());
  data.push_back(0xFF);
  data.push_back(0xFF);
  const LSTATUS status = RegSetValueExW(key.get(), name, 0, REG_SZ, data.data(), size);
  ASSERT_EQ(status, ERROR_SUCCESS);
}

struct Value {
  DWORD type;
  Bytes data;
};

std::optional<Value> readValue(HKEY root, const std::wstring& path, const wchar_t* name) {
  base::ScopedRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  Value value{REG_NONE, Bytes(4096)};
  DWORD size = static_cast<DWORD>(value.data.size());
  const LSTATUS status =
      RegQueryValueExW(key.get(), name, nullptr, &value.type, value.data.data(), &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  value.data.resize(size);
  return value;
}

// A REG_SZ as stored, without a null of its own; "(missing)" or "(type N)" otherwise.
std::wstring readString(HKEY root, const std::wstring& path, const wchar_t* name) {
  const auto value = readValue(root, path, name);
  if (!value) return L"(missing)";
  if (value->type != REG_SZ) return L"(type " + std::to_wstring(value->type) + L")";
  std::wstring text;
  for (std::size_t i = 0; i + 1 < value->data.size(); i += 2)
    text += static_cast<wchar_t>(value->data[i] | value->data[i + 1] << 8);
  return text;
}

std::optional<DWORD> readDword(HKEY root, const std::wstring& path, const wchar_t* name) {
  const auto value = readValue(root, path, name);
  if (!value || value->type != REG_DWORD || value->data.size() != 4) return std::nullopt;
  return value->data[0] | value->data[1] << 8 | value->data[2] << 16 |
         static_cast<DWORD>(value->data[3]) << 24;
}

bool keyExists(HKEY root, const std::wstring& path) {
  base::ScopedRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
  return true;
}

std::vector<std::wstring> valueNames(HKEY root, const std::wstring& path) {
  return namesUnder(root, path, RegEnumValueW);
}

// ---- the stand-in host executable -----------------------------------------------------------

std::wstring hostFolder() {
  return windowsPath(FAKE_EXCEL_DIR);
}

std::vector<std::wstring> readHostStarts(const std::wstring& path) {
  std::vector<std::wstring> starts;
  const base::ScopedFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return starts;
  Bytes bytes(65536);
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
  std::wstring line;
  for (DWORD i = 0; i + 1 < read; i += 2) {
    const wchar_t c = static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == L'\n') {
      starts.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return starts;
}

// The command lines of the stand-in excel.exe's starts since the last call. The launcher does not
// wait for the host, so this waits up to 10 s for `expected` starts, and 1 s when none are
// expected, to catch a late one.
std::vector<std::wstring> takeHostStarts(std::size_t expected = 0) {
  const std::wstring path = hostFolder() + L"\\started.txt";
  std::vector<std::wstring> starts;
  const DWORD limit = expected == 0 ? 1000 : 10000;
  for (DWORD waited = 0; waited < limit; waited += 50) {
    starts = readHostStarts(path);
    if (expected != 0 && starts.size() >= expected) break;
    Sleep(50);
  }
  DeleteFileW(path.c_str());
  return starts;
}

// ---- the stand-in automation server (tests/fixtures/excel_server.cpp) -----------------------

void unregisterHost() { ASSERT_EQ(standin::unregisterServer(), ERROR_SUCCESS); }

// Registers the stand-in server as "Excel.Application", answering these texts.
void registerHost(const std::wstring& version, const std::wstring& path,
                  const std::wstring& productCode, DWORD failingDispid = 0) {
  ASSERT_EQ(standin::registerServer(windowsPath(EXCEL_SERVER_EXE), windowsPath(EXCEL_TLB),
                                    {version, path, productCode, failingDispid}),
            ERROR_SUCCESS);
}

// How many instances the server has created since the last call.
DWORD takeHostInstances() {
  const DWORD count = readDword(HKEY_CURRENT_USER, standin::kSettingsKey, L"Instances").value_or(0);
  setDword(HKEY_CURRENT_USER, standin::kSettingsKey, L"Instances", 0);
  return count;
}

// ---- what the programs called, from Wine's relay trace (cmake/wine-run-traced) --------------

struct MessageBox {
  std::wstring text;
  std::wstring caption;
  DWORD style = 0;
  bool textCut = false;  // Wine shortens long texts in its trace
};

// One argument of a traced call at `at`: a string L"..." (unescaped) after its pointer, or none for
// a null pointer; `at` moves to the next argument. `cut` tells a text that Wine shortened.
std::optional<std::wstring> traceArgument(const std::string& line, std::size_t& at, bool& cut) {
  const std::size_t comma = line.find_first_of(",)", at);
  if (line.compare(at, comma - at, "00000000") == 0) {
    at = comma + 1;
    return std::nullopt;
  }
  std::wstring text;
  at = line.find("L\"", at);
  if (at == std::string::npos) return text;
  for (at += 2; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      text += static_cast<wchar_t>(static_cast<unsigned char>(line[at]));
      continue;
    }
    const char next = line[++at];
    if (next == 'n') text += L'\n';
    else if (next == 'r') text += L'\r';
    else if (next == 't') text += L'\t';
    else if (std::isxdigit(static_cast<unsigned char>(next)) && at + 4 <= line.size()) {
      text += static_cast<wchar_t>(std::stoul(line.substr(at, 4), nullptr, 16));
      at += 3;
    } else {
      text += static_cast<wchar_t>(next);
    }
  }
  ++at;
  cut = line.compare(at, 3, "...") == 0;
  at = line.find_first_of(",)", at) + 1;
  return text;
}

// The traced calls named `function` since the last take of that function, their argument lists
// (from the opening parenthesis).
std::vector<std::string> takeCalls(const std::string& function) {
  // What the trace held before this program's first look belongs to earlier programs.
  static std::optional<LONGLONG> seen;
  static std::vector<std::string> pending;
  {
    const base::ScopedFile file(CreateFileW(windowsPath(MESSAGE_TRACE).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (file.valid() && GetFileSizeEx(file.get(), &size)) {
      if (!seen || *seen > size.QuadPart) seen = size.QuadPart;
      LARGE_INTEGER from = {};
      from.QuadPart = *seen;
      SetFilePointerEx(file.get(), from, nullptr, FILE_BEGIN);
      std::string trace;
      char chunk[65536];
      DWORD read = 0;
      while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        trace.append(chunk, read);
      // Only whole lines; a line still being written is read next time.
      const std::size_t complete = trace.rfind('\n') == std::string::npos ? 0 : trace.rfind('\n') + 1;
      for (std::size_t at = 0; at < complete;) {
        const std::size_t end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at);
        if (line.find(":Call ") != std::string::npos) pending.push_back(line);
        at = end + 1;
      }
      *seen += static_cast<LONGLONG>(complete);
    }
  }
  std::vector<std::string> calls;
  const std::string call = ":Call " + function + "(";
  std::erase_if(pending, [&](const std::string& line) {
    const std::size_t at = line.find(call);
    if (at == std::string::npos) return false;
    calls.push_back(line.substr(at + call.size() - 1));
    return true;
  });
  return calls;
}

// The message boxes shown since the last call, in order.
std::vector<MessageBox> takeMessageBoxes() {
  std::vector<MessageBox> boxes;
  for (const std::string& call : takeCalls("user32.MessageBoxW")) {
    MessageBox box;
    std::size_t at = call.find(',') + 1;  // past the owner window
    bool cut = false;
    box.text = traceArgument(call, at, box.textCut).value_or(L"(null)");
    box.caption = traceArgument(call, at, cut).value_or(L"(null)");
    box.style = static_cast<DWORD>(std::stoul(call.substr(at), nullptr, 16));
    boxes.push_back(box);
  }
  return boxes;
}

struct ProcessStart {
  std::optional<std::wstring> application;
  std::optional<std::wstring> commandLine;
};

// The CreateProcessW calls of every traced program since the last call (the test's own too).
std::vector<ProcessStart> takeProcessStarts() {
  std::vector<ProcessStart> starts;
  for (const std::string& call : takeCalls("KERNEL32.CreateProcessW")) {
    std::size_t at = 1;
    bool cut = false;
    ProcessStart start;
    start.application = traceArgument(call, at, cut);
    start.commandLine = traceArgument(call, at, cut);
    starts.push_back(start);
  }
  return starts;
}

// How often a traced program opened `path` under HKEY_CURRENT_USER for writing since the last call.
std::size_t takeUserKeyCreations(const std::wstring& path) {
  std::size_t count = 0;
  for (const std::string& call : takeCalls("advapi32.RegCreateKeyExW")) {
    std::size_t at = call.find(',') + 1;
    bool cut = false;
    if (call.compare(1, 8, "80000001") == 0 && traceArgument(call, at, cut) == path) ++count;
  }
  return count;
}

enum class Language { English, Chinese };

// Exactly one box: message `id` in `language` with the launcher's caption and `style`.
void expectMessage(UINT id, Language language, DWORD style) {
  const auto boxes = takeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u) << "message " << id;
  const auto table = messageTexts(language == Language::Chinese);
  const MessageBox& box = boxes[0];
  const std::wstring& expected = table.at(id);
  if (box.textCut) {
    EXPECT_EQ(expected.compare(0, box.text.size(), box.text), 0) << "message " << id;
  } else {
    EXPECT_EQ(box.text, expected) << "message " << id;
  }
  EXPECT_EQ(box.caption, table.at(1001));
  EXPECT_EQ(box.style, style);
}

void expectNoMessage() {
  EXPECT_TRUE(takeMessageBoxes().empty());
}

const DWORD kWarning = MB_OK | MB_ICONWARNING;
const DWORD kError = MB_OK | MB_ICONERROR;

// ---- the world of each test -----------------------------------------------------------------

class LauncherE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    deleteTree(HKEY_CURRENT_USER, kProductKey);
    deleteTree(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Office");
    deleteTree(HKEY_LOCAL_MACHINE, kAddinKey);
    DeleteFileW((hostFolder() + L"\\started.txt").c_str());
    unregisterHost();
    takeMessageBoxes();
    takeProcessStarts();
    takeUserKeyCreations(kAddinKey);
  }

  // A cache that names the stand-in's folder and a product that the Windows Installer does not
  // know: the fast path repairs the registration, then falls back to asking over COM.
  static void cacheUnknownProduct() {
    setString(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PATH", hostFolder());
    setString(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PRODUCT_CODE",
              kUnknownProduct);
  }

  static std::optional<DWORD> language() {
    return readDword(HKEY_CURRENT_USER, kProductKey, L"LANGUAGE");
  }
};

// No host is registered for COM automation in the prefix: Launch and CheckOnly end with -3.
struct CommandLineCase {
  const wchar_t* commandLine;
  DWORD exitCode;
  std::optional<DWORD> storedLanguage;
  std::optional<Language> message;  // message 101, when shown
};

TEST_F(LauncherE2E, CommandLineChoosesModeAndLanguage) {
  const auto english = Language::English;
  const auto chinese = Language::Chinese;
  const CommandLineCase cases[] = {
      {L"", kExcelMissing, std::nullopt, english},
      {L"2 2", kExcelMissing, 2, chinese},
      {L"2 5", kExcelMissing, 5, english},
      {L"1", kExcelMissing, std::nullopt, std::nullopt},
      {L"1 2", kExcelMissing, 2, std::nullopt},
      {L"7", kMinusOne, std::nullopt, std::nullopt},
      {L"7 2", kMinusOne, std::nullopt, std::nullopt},
      {L"0", kMinusOne, std::nullopt, std::nullopt},
      {L"-1", kMinusOne, std::nullopt, std::nullopt},
      {L"abc", kExcelMissing, std::nullopt, english},
      {L"abc 2", kExcelMissing, std::nullopt, english},
      {L"1x 2", kExcelMissing, std::nullopt, std::nullopt},
      {L"  +2\t2", kExcelMissing, 2, chinese},
      {L"3 2", 0, std::nullopt, std::nullopt},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "command line \""
                                    << std::string(c.commandLine, c.commandLine + wcslen(c.commandLine))
                                    << "\"");
    deleteTree(HKEY_CURRENT_USER, kProductKey);
    EXPECT_EQ(runLauncher(c.commandLine), c.exitCode);
    EXPECT_EQ(language(), c.storedLanguage);
    if (c.message) {
      expectMessage(101, *c.message, kWarning);
    } else {
      expectNoMessage();
    }
  }
}

// A stored language stays when the command line gives none.
TEST_F(LauncherE2E, StoredLanguageIsKeptWithoutASecondNumber) {
  EXPECT_EQ(runLauncher(L"2 2"), kExcelMissing);
  expectMessage(101, Language::Chinese, kWarning);
  EXPECT_EQ(runLauncher(L""), kExcelMissing);
  expectMessage(101, Language::Chinese, kWarning);
  EXPECT_EQ(runLauncher(L"1"), kExcelMissing);
  expectNoMessage();
  EXPECT_EQ(language(), 2u);
}

// One DisabledItems value: first field, L1, L2, first text, second text.
Bytes disabledItem(const std::wstring& first, const Bytes& name) {
  Bytes record = le32(1);
  const Bytes firstText = utf16(first);
  for (const Bytes& part : {le32(static_cast<DWORD>(firstText.size())),
                            le32(static_cast<DWORD>(name.size())), firstText, name})
    record.insert(record.end(), part.begin(), part.end());
  return record;
}

struct DisabledItemCase {
  const wchar_t* valueName;
  Bytes data;
  bool deleted;
};

std::vector<DisabledItemCase> disabledItemCases() {
  return {
      {L"exact", disabledItem(L"C:\\x\\connect.dll", utf16(std::wstring(L"tallyhand add-in") + L'\0')), true},
      {L"capitals", disabledItem(L"", utf16(L"TALLYHAND ADD-IN")), true},
      {L"mixed", disabledItem(L"mscoree.dll", utf16(L"TallyHand Add-In")), true},
      {L"null then more", disabledItem(L"p", utf16(std::wstring(L"tallyhand add-in") + L'\0' + L"xyz")), true},
      {L"one more blank", disabledItem(L"p", utf16(L"tallyhand add-in ")), false},
      {L"one more digit", disabledItem(L"p", utf16(L"tallyhand add-in1")), false},
      {L"product alone", disabledItem(L"p", utf16(L"tallyhand")), false},
      {L"empty name", disabledItem(L"", {}), false},
      {L"lengths past the data", [] {
         Bytes b = disabledItem(L"p", utf16(L"tallyhand add-in"));
         b.resize(b.size() - 2);
         return b;
       }(), false},
  };
}

const wchar_t* const kCleanedVersions[] = {L"11.0", L"12.0", L"14.0"};

// Launch repairs the registration on its fast path even when the host then cannot be found.
TEST_F(LauncherE2E, LaunchClearsDisabledItemsAndSetsLoadBehavior) {
  cacheUnknownProduct();
  const auto cases = disabledItemCases();
  for (const wchar_t* version : {L"11.0", L"12.0", L"13.0", L"14.0", L"15.0"})
    for (const auto& c : cases)
      setValue(HKEY_CURRENT_USER, disabledItemsKey(version), c.valueName, REG_BINARY, c.data);
  setDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", 2);

  EXPECT_EQ(runLauncher(L""), kExcelMissing);

  for (const wchar_t* version : {L"11.0", L"12.0", L"13.0", L"14.0", L"15.0"}) {
    const bool cleaned = std::wstring(version) != L"13.0" && std::wstring(version) != L"15.0";
    const auto names = valueNames(HKEY_CURRENT_USER, disabledItemsKey(version));
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << std::string(version, version + 4) << " " << std::string(c.valueName, c.valueName + wcslen(c.valueName)));
      const bool present = std::find(names.begin(), names.end(), c.valueName) != names.end();
      EXPECT_EQ(present, !(cleaned && c.deleted));
    }
  }
  EXPECT_EQ(readDword(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior"), 3u);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior"), 3u);
  EXPECT_TRUE(takeHostStarts().empty());
  EXPECT_EQ(takeProcessStarts().size(), 1u) << "no elevated run for a writable key";
}

TEST_F(LauncherE2E, LaunchCreatesMissingKeysAndLeavesMachineWideAloneWithoutARegistration) {
  cacheUnknownProduct();
  EXPECT_EQ(runLauncher(L"2 1"), kExcelMissing);
  for (const wchar_t* version : kCleanedVersions)
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, disabledItemsKey(version)));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, disabledItemsKey(L"13.0")));
  EXPECT_EQ(readDword(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior"), 3u);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kAddinKey));

  // A machine-wide value that is not a 4-byte REG_DWORD needs no repair.
  setString(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", L"2");
  EXPECT_EQ(runLauncher(L""), kExcelMissing);
  EXPECT_EQ(readValue(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior")->type, static_cast<DWORD>(REG_SZ));
}

// CheckOnly finds and checks but repairs nothing.
TEST_F(LauncherE2E, CheckOnlyRepairsNothing) {
  cacheUnknownProduct();
  for (const auto& c : disabledItemCases())
    setValue(HKEY_CURRENT_USER, disabledItemsKey(L"11.0"), c.valueName, REG_BINARY, c.data);
  setDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", 2);

  EXPECT_EQ(runLauncher(L"1"), kExcelMissing);

  EXPECT_EQ(valueNames(HKEY_CURRENT_USER, disabledItemsKey(L"11.0")).size(),
            disabledItemCases().size());
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, disabledItemsKey(L"12.0")));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kAddinKey));
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior"), 2u);
  EXPECT_TRUE(takeHostStarts().empty());
}

// Mode 3 writes the machine-wide value only; with the key read-only it ends with -1.
TEST_F(LauncherE2E, SetMachineLoadBehaviorWritesOnlyTheMachineWideValue) {
  EXPECT_EQ(runLauncher(L"3"), 0u);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior"), 3u);
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kProductKey));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kAddinKey));

  setDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", 2);
  {
    const ReadOnlyKey readOnly(HKEY_LOCAL_MACHINE, kAddinKey);
    EXPECT_EQ(runLauncher(L"3"), kMinusOne);
  }
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior"), 2u);
}

// ---- the stand-in Office product (tests/fixtures/office) ------------------------------------

const wchar_t* const kOfficeCode = L"{6A1F3C2E-4B5D-4E6F-8A9B-0C1D2E3F4A5B}";

void msiexec(const std::wstring& arguments) {
  ASSERT_EQ(runMsiexec(arguments), 0u) << "msiexec";
}

// The product code as the installer's keys write it: the first three groups reversed, the two
// hex digits of each later byte swapped.
std::wstring packed(const std::wstring& code) {
  std::wstring hex;
  for (const wchar_t c : code)
    if (c != L'{' && c != L'}' && c != L'-') hex += c;
  std::wstring out(hex.rbegin() + 24, hex.rend());
  out.append(hex.rbegin() + 20, hex.rbegin() + 24);
  out.append(hex.rbegin() + 16, hex.rbegin() + 20);
  for (std::size_t i = 16; i < 32; i += 2) {
    out += hex[i + 1];
    out += hex[i];
  }
  return out;
}

// Installs the product with `properties`. Wine's msiexec does not write the key through which
// MsiEnumFeaturesW lists the features, so it is written here.
void installOffice(const std::wstring& properties) {
  msiexec(L"/i " + windowsPath(OFFICE_MSI) + (properties.empty() ? L"" : L" " + properties));
  const std::wstring features =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\Features\\" + packed(kOfficeCode);
  setString(HKEY_LOCAL_MACHINE, features, L"Main", L"");
  setString(HKEY_LOCAL_MACHINE, features, L"VBAFiles", L"");
}

void uninstallOffice() {
  runMsiexec(std::wstring(L"/x ") + kOfficeCode);
}

class LauncherWithOffice : public LauncherE2E {
 protected:
  void SetUp() override {
    LauncherE2E::SetUp();
    uninstallOffice();
  }
  void TearDown() override { uninstallOffice(); }

  static void cacheOffice(const std::wstring& path) {
    setString(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PATH", path);
    setString(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PRODUCT_CODE", kOfficeCode);
  }
};

// A valid cache: the host is started from the cached folder without asking COM (no host is
// registered for it here, so asking would end with -3).
TEST_F(LauncherWithOffice, ValidCacheStartsTheHostWithoutComAutomation) {
  installOffice(L"");
  registerHost(L"14.0", L"C:\\Elsewhere", kOfficeCode);
  const std::wstring started = L"\"" + hostFolder() + L"\\excel.exe\"";
  for (const std::wstring& path : {hostFolder(), hostFolder() + L"\\"}) {
    SCOPED_TRACE(testing::Message() << "trailing backslash: " << (path.back() == L'\\'));
    deleteTree(HKEY_CURRENT_USER, kProductKey);
    cacheOffice(path);
    EXPECT_EQ(runLauncher(L""), 0u);
    expectNoMessage();
    EXPECT_EQ(takeHostStarts(1), std::vector<std::wstring>{started});
    EXPECT_EQ(readDword(HKEY_CURRENT_USER, kProductKey, L"ACTIVATE_ON_STARTUP"), 1u);
    EXPECT_EQ(readDword(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior"), 3u);
    EXPECT_EQ(readValue(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PATH")->data, utf16(path))
        << "the cache is not rewritten";
    EXPECT_EQ(takeHostInstances(), 0u);
    EXPECT_EQ(takeUserKeyCreations(kAddinKey), 1u) << "the registration is repaired once";
  }
  // CheckOnly: the same answer, nothing started or marked.
  deleteTree(HKEY_CURRENT_USER, kProductKey);
  cacheOffice(hostFolder());
  EXPECT_EQ(runLauncher(L"1"), 0u);
  EXPECT_TRUE(takeHostStarts().empty());
  EXPECT_EQ(readDword(HKEY_CURRENT_USER, kProductKey, L"ACTIVATE_ON_STARTUP"), std::nullopt);
}

// The launcher where the package installs it takes the same fast path from there.
TEST_F(LauncherWithOffice, InstalledLauncherStartsTheHost) {
  const std::wstring package = windowsPath(TALLYHAND_MSI);
  const std::wstring upgradeCode = tallyhand_package::property(package, L"UpgradeCode");
  tallyhand_package::uninstallAll(upgradeCode);
  ASSERT_EQ(runMsiexec(L"/i " + package), 0u);
  installOffice(L"");
  cacheOffice(hostFolder());
  EXPECT_EQ(runExact(tallyhand_package::installFolder() + L"\\launcher.exe", L""), 0u);
  expectNoMessage();
  EXPECT_EQ(takeHostStarts(1), std::vector<std::wstring>{L"\"" + hostFolder() + L"\\excel.exe\""});
  EXPECT_EQ(readDword(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior"), 3u);
  tallyhand_package::uninstallAll(upgradeCode);
}

// The cached folder lost excel.exe: the host is asked over COM, the cache rewritten, and the host
// started from the folder it named.
TEST_F(LauncherWithOffice, CacheWhoseFolderLostTheHostIsDetectedAfresh) {
  installOffice(L"");
  registerHost(L"12.0", hostFolder(), kOfficeCode);
  const std::wstring lost = hostFolder() + L"\\..";
  cacheOffice(lost);
  EXPECT_EQ(runLauncher(L""), 0u);
  EXPECT_EQ(takeHostInstances(), 1u);
  EXPECT_EQ(takeHostStarts(1), std::vector<std::wstring>{L"\"" + hostFolder() + L"\\excel.exe\""});
  EXPECT_EQ(readValue(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PATH")->data, utf16(hostFolder()));
  EXPECT_EQ(takeUserKeyCreations(kAddinKey), 2u) << "the registration is repaired twice";
}

// With the host found over COM and its product's VBAFiles advertised or absent: 2, message 103.
TEST_F(LauncherWithOffice, DetectedHostWithoutVbaFilesGivesTwo) {
  registerHost(L"14.0", hostFolder(), kOfficeCode);
  for (const wchar_t* install : {L"ADDLOCAL=Main ADVERTISE=VBAFiles", L""}) {
    SCOPED_TRACE(testing::Message() << "advertised: " << (*install != 0));
    uninstallOffice();
    installOffice(install);
    if (*install == 0) msiexec(L"/i " + windowsPath(OFFICE_MSI) + L" REMOVE=VBAFiles");
    deleteTree(HKEY_CURRENT_USER, kProductKey);
    EXPECT_EQ(runLauncher(L""), 2u);
    expectMessage(103, Language::English, kWarning);
    EXPECT_EQ(runLauncher(L"1"), 2u);
    expectNoMessage();
    EXPECT_EQ(takeHostInstances(), 2u);
    EXPECT_TRUE(takeHostStarts().empty());
  }
}

// VBAFiles advertised or absent fails the cached product's check: the launcher asks COM (no host
// registered: -3) and never starts the host.
TEST_F(LauncherWithOffice, VbaFilesNotInstalledLocallyFailsTheCachedCheck) {
  struct Case {
    const wchar_t* name;
    const wchar_t* install;
    const wchar_t* change;
  };
  const Case cases[] = {
      {L"advertised", L"ADDLOCAL=Main ADVERTISE=VBAFiles", nullptr},
      {L"absent", L"", L"REMOVE=VBAFiles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
    uninstallOffice();
    installOffice(c.install);
    if (c.change != nullptr) msiexec(L"/i " + windowsPath(OFFICE_MSI) + L" " + c.change);
    cacheOffice(hostFolder());
    EXPECT_EQ(runLauncher(L"1"), kExcelMissing);
    EXPECT_EQ(runLauncher(L""), kExcelMissing);
    EXPECT_TRUE(takeHostStarts().empty());
  }
}

// The machine-wide value needs repair but the key is read-only for the user: the launcher starts
// itself elevated with mode 3 (which fails on the same key here), ignores that, and goes on.
TEST_F(LauncherWithOffice, ReadOnlyMachineWideKeyIsLeftToTheElevatedRun) {
  installOffice(L"");
  cacheOffice(hostFolder());
  setDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", 2);
  {
    const ReadOnlyKey readOnly(HKEY_LOCAL_MACHINE, kAddinKey);
    EXPECT_EQ(runLauncher(L""), 0u);
  }
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior"), 2u);
  EXPECT_EQ(takeHostStarts(1).size(), 1u);
  expectNoMessage();
  // Ours, the elevated run's (through the shell, with the parameters 3), the host's (by its name
  // alone, no command line).
  const std::wstring launcher = L"\"" + windowsPath(LAUNCHER_EXE) + L"\"";
  std::vector<ProcessStart> starts = takeProcessStarts();
  std::erase_if(starts, [](const ProcessStart& start) {
    return start.commandLine && start.commandLine->find(L"msiexec.exe") != std::wstring::npos;
  });
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].commandLine, launcher);
  EXPECT_EQ(starts[1].commandLine, launcher + L" 3");
  EXPECT_EQ(starts[2].application, hostFolder() + L"\\excel.exe");
  EXPECT_EQ(starts[2].commandLine, std::nullopt);
}

// The host asked over COM: its version decides; a supported one goes on to the VBAFiles check of
// its product (not installed here: 2) and is cached. (CheckOnly's answers: the next tests.)
TEST_F(LauncherE2E, VersionOfTheHostDecides) {
  struct Case {
    const wchar_t* version;
    DWORD exitCode;
  };
  const Case cases[] = {
      {L"14.0", 2}, {L"11.0", 2}, {L"12", 2}, {L"011.0", 2}, {L"15.0a", 2},
      {L"13.0", 0xFFFFFFFE}, {L"16.0", 0xFFFFFFFE}, {L"10.0", 0xFFFFFFFE}, {L"", 0xFFFFFFFE},
      {L"v14.0", 0xFFFFFFFE}, {L"1 4.0", 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version \"" << std::string(c.version, c.version + wcslen(c.version)) << "\"");
    deleteTree(HKEY_CURRENT_USER, kProductKey);
    registerHost(c.version, L"C:\\Office14", kUnknownProduct);
    EXPECT_EQ(runLauncher(L""), c.exitCode);
    EXPECT_EQ(takeHostInstances(), 1u);
    expectMessage(c.exitCode == 2 ? 103 : 102, Language::English, kWarning);
    const auto cached = readValue(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PATH");
    if (c.exitCode == 2) {
      ASSERT_TRUE(cached.has_value());
      EXPECT_EQ(readString(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PATH"), L"C:\\Office14");
      EXPECT_EQ(readString(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PRODUCT_CODE"), kUnknownProduct);
    } else {
      EXPECT_FALSE(cached.has_value());
    }
  }
  EXPECT_TRUE(takeHostStarts().empty());
}

// A property read that fails (with an HRESULT and a description) ends the run with -1.
TEST_F(LauncherE2E, FailingPropertyReadEndsWithMinusOne) {
  for (const DWORD dispid : {0x188u, 0x123u, 0x706u}) {
    SCOPED_TRACE(dispid);
    registerHost(L"14.0", hostFolder(), kUnknownProduct, dispid);
    EXPECT_EQ(runLauncher(L"2 2"), kMinusOne);
    expectMessage(104, Language::Chinese, kError);
    EXPECT_EQ(runLauncher(L"1"), kMinusOne);
    expectNoMessage();
    EXPECT_EQ(takeHostInstances(), 2u);
    EXPECT_FALSE(readValue(HKEY_CURRENT_USER, kProductKey, L"EXCEL_PATH").has_value());
  }
}

// Another process holds the mutex: the launcher waits 30 s, ends with 1 and does nothing else
// (the language of the command line is not even stored).
// Busy is told before the language is settled: message 104 in whichever language Windows picks
// for the neutral lookup (here the prefix's own), not the command line's Chinese.
void expectBusyMessage() {
  expectMessage(104, Language::English, kError);
}

struct MutexHolder {
  // Opened first, so the mutex, and its abandoned state, outlives the holder.
  base::ScopedHandle mutex{CreateMutexW(nullptr, FALSE, L"Tallyhand_LauncherMutex")};
  base::ScopedHandle ready{CreateEventW(nullptr, TRUE, FALSE, L"Tallyhand_e2e_mutex_ready")};
  base::ScopedHandle process;

  explicit MutexHolder(const std::wstring& arguments)
      : process(startExact(windowsPath(MUTEX_HOLDER_EXE),
                           arguments + L" Tallyhand_e2e_mutex_ready")) {
    EXPECT_EQ(WaitForSingleObject(ready.get(), 10000), WAIT_OBJECT_0);
  }
};

TEST_F(LauncherE2E, MutexHeldLongerThanThirtySecondsGivesBusy) {
  cacheUnknownProduct();
  const MutexHolder holder(L"hold 34000");
  const DWORD started = GetTickCount();
  EXPECT_EQ(runLauncher(L"2 2", 60000), 1u);
  EXPECT_GE(GetTickCount() - started, 29000u);
  expectBusyMessage();
  EXPECT_EQ(language(), std::nullopt);
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kAddinKey));
  EXPECT_EQ(exitCodeOf(holder.process, 10000), 0u);
}

TEST_F(LauncherE2E, AbandonedMutexGivesBusy) {
  cacheUnknownProduct();
  const MutexHolder holder(L"abandon");
  ASSERT_TRUE(holder.mutex.valid());
  EXPECT_EQ(exitCodeOf(holder.process), 0u);
  EXPECT_EQ(runLauncher(L"2 2"), 1u);
  expectBusyMessage();
  EXPECT_EQ(language(), std::nullopt);
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kAddinKey));
}

}  // namespace

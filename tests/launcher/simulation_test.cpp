// What the launcher's tests rely on in the simulation: the leak checks, each shown to catch a
// planted leak, and the owners that give everything back; injected failures that each count their
// own calls; names matched without regard to ASCII case alone; a reset that reaches every area.
#include <clocale>

#include "base/handles.h"
#include "tests/launcher/launcher_world.h"

namespace {

using namespace launcher_world;

TEST(SimulationChecks, CatchWhatWasNotGivenBack) {
  winsim::resetWorld();
  installExcel();
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  CLSID clsid = {};
  ASSERT_EQ(CLSIDFromProgID(L"Excel.Application", &clsid), S_OK);
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, kApplication, &object), S_OK);
  const BSTR text = SysAllocString(L"kept");
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, L"m");
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

  EXPECT_EQ(winsim::com().liveObjects(), 1u);
  EXPECT_EQ(winsim::com().liveStrings(), 1u);
  EXPECT_EQ(winsim::com().initialised(), 1);
  EXPECT_EQ(winsim::handles().openKinds(), std::vector<std::string>{"mutex"});
  EXPECT_TRUE(winsim::mutexes().ownedHere(L"m"));

  ReleaseMutex(mutex);
  {
    const base::ScopedHandle handle(mutex);
    const base::ComPtr<IDispatch> dispatch(static_cast<IDispatch*>(object));
    const base::ScopedBstr string(text);
  }
  CoUninitialize();
  EXPECT_EQ(winsim::com().liveObjects(), 0u);
  EXPECT_EQ(winsim::com().liveStrings(), 0u);
  EXPECT_EQ(winsim::com().initialised(), 0);
  EXPECT_TRUE(winsim::handles().openKinds().empty());
  EXPECT_FALSE(winsim::mutexes().ownedHere(L"m"));
}

// Two failures of one function on one file: each counts the reads it sees, also those the other
// failed; a new run keeps them, a reset drops them.
TEST(SimulationChecks, InjectedFailuresCountTheirOwnCalls) {
  const std::wstring path = L"C:\\data.bin";
  const auto readAll = [&] {
    std::vector<std::int64_t> errors;
    const base::ScopedHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    for (int i = 0; i < 4; ++i) {
      char byte = 0;
      DWORD read = 0;
      errors.push_back(ReadFile(file.get(), &byte, 1, &read, nullptr) ? 0 : GetLastError());
    }
    return errors;
  };
  winsim::resetWorld();
  winsim::files().putFile(path, {1, 2, 3, 4});
  winsim::files().failRead(path, 0, ERROR_INVALID_PARAMETER);
  winsim::files().failRead(path, 2, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(readAll(),
            (std::vector<std::int64_t>{ERROR_INVALID_PARAMETER, 0, ERROR_NOT_ENOUGH_MEMORY, 0}));
  EXPECT_EQ(winsim::recorder().count("ReadFile"), 4u);

  winsim::registry().failOpen(L"HKCU\\Software\\A", ERROR_ACCESS_DENIED);
  winsim::recorder().failCall(1);
  winsim::recorder().newRun();
  EXPECT_TRUE(winsim::recorder().all().empty());
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"software\\a", 0, nullptr, 0, KEY_READ, nullptr,
                            &key, nullptr),
            ERROR_ACCESS_DENIED)
      << "kept by a new run, compared without regard to case";
  EXPECT_EQ(readAll(), std::vector<std::int64_t>(4, 0)) << "the k-th call forgotten";

  winsim::resetWorld();
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\A", 0, nullptr, 0, KEY_READ, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Names match as Windows matches ours: ASCII letters without regard to case; any other unit only
// itself, whatever the C library's locale knows of letters (there é is É, İ is i, the Kelvin sign
// is k).
TEST(SimulationChecks, NamesFoldAsciiCaseAlone) {
  const bool utf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  struct Case {
    const wchar_t* stored;
    const wchar_t* asked;
    bool found;
  };
  const Case cases[] = {
      {L"Name", L"nAME", true},
      {L"\u00C9t\u00E9", L"\u00C9T\u00E9", true},
      {L"\u00C9t\u00E9", L"\u00E9t\u00E9", false},
      {L"\u00E9", L"\u00C9", false},
      {L"\u0130", L"i", false},
      {L"K", L"\u212A", false},
  };
  for (const Case& c : cases) {
    winsim::resetWorld();
    const std::wstring stored = c.stored, asked = c.asked;
    winsim::registry().setValue(L"HKCU\\" + stored, stored, winsim::dwordValue(1));
    winsim::files().putFile(L"C:\\" + stored, {1});
    EXPECT_EQ(winsim::registry().keyExists(L"HKCU\\" + asked), c.found) << c.asked;
    EXPECT_EQ(winsim::registry().value(L"HKCU\\" + stored, asked).has_value(), c.found) << c.asked;
    EXPECT_EQ(winsim::files().contents(L"C:\\" + asked).has_value(), c.found) << c.asked;
  }
  if (utf8) std::setlocale(LC_ALL, "C");
}

TEST(SimulationChecks, ResetReachesEveryArea) {
  winsim::resetWorld();
  installExcel();
  winsim::registry().setValue(kProduct, L"V", winsim::dwordValue(1));
  winsim::processes().setModulePath(L"C:\\x.exe");
  winsim::resources().addStringTable(kModule, 1033, {{1, L"one"}});
  winsim::mutexes().holdElsewhere(L"m");
  winsim::modules().add(L"extra.dll", {});
  const HANDLE file = CreateFileW((kFolder + L"\\excel.exe").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  winsim::recorder().inject("CreateMutexW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"m"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  winsim::resetWorld();
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(winsim::recorder().all().empty());
  EXPECT_TRUE(winsim::handles().openKinds().empty());
  EXPECT_FALSE(winsim::registry().keyExists(kProduct));
  EXPECT_EQ(winsim::files().contents(kFolder + L"\\excel.exe"), std::nullopt);
  EXPECT_EQ(winsim::processes().modulePath(), L"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(winsim::com().serverByProgId(L"Excel.Application"), nullptr);
  EXPECT_EQ(winsim::installer().features(kProductCode), nullptr);
  EXPECT_EQ(winsim::resources().find(kModule, 6, 1, 1033), nullptr);
  EXPECT_EQ(winsim::modules().find(L"extra.dll"), nullptr);
  EXPECT_NE(winsim::modules().find(L"msi.dll"), nullptr);
  const base::ScopedHandle again(CreateMutexW(nullptr, TRUE, L"m"));
  EXPECT_TRUE(winsim::mutexes().ownedHere(L"m")) << "nobody else holds it, nothing fails";
  ReleaseMutex(again.get());
}

}  // namespace

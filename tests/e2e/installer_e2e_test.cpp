// The package dist/windows/Tallyhand.msi under Wine's Windows Installer: installed, repaired,
// upgraded and removed with msiexec as an administrator would, the prefix checked afterwards.
// Every test starts with no Tallyhand product installed and no machine-wide settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "tests/prefwriter/settings_files.h"
#include "tests/support/installer.h"
#include "tests/support/machine_settings.h"
#include "tests/support/wine_paths.h"
#include "winapi/win32.h"
// After windows.h.
#include <shlobj.h>

namespace {

using settings_files::Bytes;
using namespace tallyhand_package;

const wchar_t* const kFiles[] = {L"launcher.exe", L"punchcalc.xll", L"prefwriter.exe"};
const DWORD kInstallFailure = 1603;

std::wstring package() {
  return windowsPath(TALLYHAND_MSI);
}
std::wstring olderPackage() {
  return windowsPath(OLDER_TALLYHAND_MSI);
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> shortcutsInPlace() {
  std::vector<std::wstring> found;
  for (const std::wstring& place : shortcutPlaces())
    if (exists(place)) found.push_back(place);
  return found;
}

struct Shortcut {
  std::wstring target;
  std::wstring workingDirectory;
  std::wstring icon;
};

Shortcut readShortcut(const std::wstring& path) {
  Shortcut shortcut;
  IShellLinkW* linkRaw = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&linkRaw)),
            S_OK);
  const base::ComPtr<IShellLinkW> link(linkRaw);
  if (!link.valid()) return shortcut;
  IPersistFile* fileRaw = nullptr;
  EXPECT_EQ(link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&fileRaw)), S_OK);
  const base::ComPtr<IPersistFile> file(fileRaw);
  if (!file.valid() || file.get()->Load(path.c_str(), STGM_READ) != S_OK) {
    ADD_FAILURE() << "cannot load the shortcut";
    return shortcut;
  }
  wchar_t text[MAX_PATH] = {};
  if (link.get()->GetPath(text, MAX_PATH, nullptr, 0) == S_OK) shortcut.target = text;
  if (link.get()->GetWorkingDirectory(text, MAX_PATH) == S_OK) shortcut.workingDirectory = text;
  int index = 0;
  if (link.get()->GetIconLocation(text, MAX_PATH, &index) == S_OK) shortcut.icon = text;
  return shortcut;
}

// The three installed files are byte for byte those of `folder`.
void expectInstalledFilesFrom(const std::string& folder) {
  for (const wchar_t* name : kFiles) {
    SCOPED_TRACE(testing::Message() << std::string(name, name + wcslen(name)));
    const auto installed = readFile(installFolder() + L"\\" + name);
    ASSERT_TRUE(installed.has_value());
    const auto source = readFile(windowsPath((folder + "/").c_str()) + name);
    ASSERT_TRUE(source.has_value());
    EXPECT_TRUE(*installed == *source);
  }
}

// Nothing of ours: no folder, no shortcut, no product.
void expectNothingInstalled(const std::wstring& upgradeCode) {
  EXPECT_FALSE(exists(installFolder()));
  EXPECT_TRUE(shortcutsInPlace().empty());
  EXPECT_TRUE(installedProducts(upgradeCode).empty());
}

class InstallerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    upgradeCode_ = property(package(), L"UpgradeCode");
    ASSERT_FALSE(upgradeCode_.empty());
    uninstallAll(upgradeCode_);
    expectNothingInstalled(upgradeCode_);
    machine_settings::deleteKey();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    uninstallAll(upgradeCode_);
  }

  std::wstring upgradeCode_;
};

TEST_F(InstallerE2E, InstallPutsTheFilesAndTheShortcutInPlaceAndRunsNothing) {
  ASSERT_EQ(runMsiexec(L"/i " + package()), 0u);
  expectInstalledFilesFrom(TALLYHAND_DIST_DIR);
  const auto shortcuts = shortcutsInPlace();
  ASSERT_EQ(shortcuts.size(), 1u);
  const Shortcut shortcut = readShortcut(shortcuts[0]);
  EXPECT_EQ(shortcut.target, installFolder() + L"\\launcher.exe");
  EXPECT_EQ(shortcut.workingDirectory, installFolder() + L"\\");
  EXPECT_NE(shortcut.icon.find(L"launcher.ico"), std::wstring::npos) << "the package's icon";
  EXPECT_EQ(installedProducts(upgradeCode_),
            std::vector<std::wstring>{property(package(), L"ProductCode")});
  EXPECT_FALSE(machine_settings::keyExists()) << "without SETTINGS nothing is run";
}

// The same package again puts back what was lost.
TEST_F(InstallerE2E, SamePackageAgainRepairs) {
  ASSERT_EQ(runMsiexec(L"/i " + package()), 0u);
  ASSERT_TRUE(DeleteFileW((installFolder() + L"\\prefwriter.exe").c_str()));
  for (const std::wstring& shortcut : shortcutsInPlace()) DeleteFileW(shortcut.c_str());
  ASSERT_EQ(runMsiexec(L"/i " + package()), 0u);
  expectInstalledFilesFrom(TALLYHAND_DIST_DIR);
  EXPECT_EQ(shortcutsInPlace().size(), 1u);
  EXPECT_EQ(installedProducts(upgradeCode_).size(), 1u);
}

// The settings file's path holds a blank: it reaches prefwriter.exe as the bare remainder.
TEST_F(InstallerE2E, SettingsFileBecomesTheMachineWideValues) {
  const std::wstring path = machine_settings::folder() + L"office settings.bin";
  for (const auto& golden : {settings_files::minimalFile(), settings_files::fullFile()}) {
    SCOPED_TRACE(golden.name);
    uninstallAll(upgradeCode_);
    machine_settings::deleteKey();
    machine_settings::writeFile(path, golden.file);
    ASSERT_EQ(runMsiexec(L"/i " + package() + L" SETTINGS=\"" + path + L"\""), 0u);
    machine_settings::expectValues(golden);
    expectInstalledFilesFrom(TALLYHAND_DIST_DIR);
  }
}

// prefwriter.exe's code other than 0 fails the installation: everything is rolled back and the
// installer's log names the code.
TEST_F(InstallerE2E, SettingsFileThatFailsRollsTheInstallationBack) {
  const std::wstring dir = machine_settings::folder();
  const Bytes good = settings_files::fullFile().file;
  machine_settings::writeFile(dir + L"damaged.bin", Bytes(good.begin(), good.end() - 10));
  DeleteFileW((dir + L"missing.bin").c_str());
  struct Case {
    const wchar_t* file;
    const char* logged;
  };
  const Case cases[] = {
      {L"damaged.bin", "ended with exit code -1"},
      {L"missing.bin", "ended with exit code 2"},
  };
  const std::wstring log = dir + L"install.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.file, c.file + wcslen(c.file)));
    DeleteFileW(log.c_str());
    EXPECT_EQ(runMsiexec(L"/i " + package() + L" SETTINGS=\"" + dir + c.file + L"\" /l*v \"" +
                         log + L"\""),
              kInstallFailure);
    expectNothingInstalled(upgradeCode_);
    EXPECT_FALSE(machine_settings::keyExists());
    const auto text = readFile(log);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(std::string(text->begin(), text->end()).find(c.logged), std::string::npos);
  }
}

// Uninstalling takes what the package put there and nothing else: a file of the site's in our
// folder stays, and so do the site's settings.
TEST_F(InstallerE2E, UninstallRemovesWhatThePackageInstalledAndNothingElse) {
  const std::wstring settings = machine_settings::folder() + L"office settings.bin";
  machine_settings::writeFile(settings, settings_files::fullFile().file);
  ASSERT_EQ(runMsiexec(L"/i " + package() + L" SETTINGS=\"" + settings + L"\""), 0u);
  const std::wstring siteFile = installFolder() + L"\\site notes.txt";
  machine_settings::writeFile(siteFile, {'n', 'o', 't', 'e'});
  // Gone at the end whatever happens, so that the next test starts without our folder.
  struct RemovedAtEnd {
    std::wstring file;
    ~RemovedAtEnd() {
      DeleteFileW(file.c_str());
      RemoveDirectoryW(installFolder().c_str());
    }
  } removed{siteFile};

  ASSERT_EQ(runMsiexec(L"/x " + package()), 0u);
  for (const wchar_t* name : kFiles) EXPECT_FALSE(exists(installFolder() + L"\\" + name));
  EXPECT_TRUE(shortcutsInPlace().empty());
  EXPECT_TRUE(installedProducts(upgradeCode_).empty());
  EXPECT_TRUE(exists(siteFile));
  machine_settings::expectValues(settings_files::fullFile());
}

// A newer package over an older one (of stand-in files) replaces it in place.
TEST_F(InstallerE2E, NewerVersionReplacesTheOlderInPlace) {
  ASSERT_EQ(runMsiexec(L"/i " + olderPackage()), 0u);
  expectInstalledFilesFrom(OLDER_TALLYHAND_FILES);
  ASSERT_EQ(installedProducts(upgradeCode_),
            std::vector<std::wstring>{property(olderPackage(), L"ProductCode")});

  ASSERT_EQ(runMsiexec(L"/i " + package()), 0u);
  EXPECT_EQ(installedProducts(upgradeCode_),
            std::vector<std::wstring>{property(package(), L"ProductCode")});
  expectInstalledFilesFrom(TALLYHAND_DIST_DIR);
  EXPECT_EQ(shortcutsInPlace().size(), 1u);

  // And the older one cannot come back over it.
  EXPECT_NE(runMsiexec(L"/i " + olderPackage()), 0u);
  expectInstalledFilesFrom(TALLYHAND_DIST_DIR);
}

}  // namespace

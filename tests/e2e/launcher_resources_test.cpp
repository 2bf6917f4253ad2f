// What launcher.exe carries, read under Wine from the built file: the exact list of resources, the
// string table in both languages with the texts the user must see, the eight icon images, the
// manifest, and no exports.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/handles.h"
#include "launcher/launcher.h"
#include "tests/support/launcher_strings.h"
#include "tests/support/wine_paths.h"

namespace {

std::wstring programPath() {
  return windowsPath(LAUNCHER_EXE);
}

// Owns a module loaded with LOAD_LIBRARY_AS_DATAFILE, which maps the file so its resources can be
// read without running its code. Copying is deleted so that FreeLibrary runs only once per load.
struct Library {
  HMODULE module = LoadLibraryExW(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ~Library() {
    if (module != nullptr) FreeLibrary(module);
  }
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

// Integer ids come out as decimal text, so MAKEINTRESOURCEW(6) gives "6". A named id is narrowed
// one wide character at a time into a char.
std::string idText(LPCWSTR id) {
  if (IS_INTRESOURCE(id)) return std::to_string(reinterpret_cast<ULONG_PTR>(id));
  std::string text;
  for (; *id != 0; ++id) text += static_cast<char>(*id);
  return text;
}

struct Listing {
  std::vector<std::string> lines;  // "type name language"
  std::string current;
};

// This is the innermost step of the type, name and language walk. It adds one "type name language"
// line per resource, and returning TRUE keeps the enumeration going.
BOOL CALLBACK onLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR listing) {
  reinterpret_cast<Listing*>(listing)->lines.push_back(idText(type) + " " + idText(name) + " " +
                                                       std::to_string(language));
  return TRUE;
}
// The Listing pointer passes unchanged through each level as the LONG_PTR parameter.
BOOL CALLBACK onName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR listing) {
  return EnumResourceLanguagesW(module, type, name, onLanguage, listing);
}
BOOL CALLBACK onType(HMODULE module, LPWSTR type, LONG_PTR listing) {
  return EnumResourceNamesW(module, type, onName, listing);
}

// FindResourceW takes the name before the type. A missing resource yields an empty vector, so the
// callers' size checks fail instead of reading through a null pointer.
std::vector<BYTE> resourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
  const HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return {};
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  return std::vector<BYTE>(data, data + SizeofResource(module, found));
}

TEST(LauncherResources, AreExactlyTheTableTheIconGroupAndTheManifest) {
  const Library library;
  ASSERT_NE(library.module, nullptr) << GetLastError();
  Listing listing;
  // The enumeration order is not fixed, so the comparison below uses a multiset, which ignores
  // order but still counts duplicates.
  EnumResourceTypesW(library.module, onType, reinterpret_cast<LONG_PTR>(&listing));
  // Icons 1 to 8 (RT_ICON 3), string blocks 7 and 63 (RT_STRING 6), the group 102 (RT_GROUP_ICON
  // 14), the manifest 1 (RT_MANIFEST 24); no version resource (16).
  const std::multiset<std::string> expected = {
      "3 1 1033", "3 2 1033", "3 3 1033", "3 4 1033",  "3 5 1033",  "3 6 1033",    "3 7 1033",
      "3 8 1033", "6 7 1033", "6 7 2052", "6 63 1033", "6 63 2052", "14 102 1033", "24 1 1033"};
  EXPECT_EQ(std::multiset<std::string>(listing.lines.begin(), listing.lines.end()), expected);
}

TEST(LauncherResources, StringTableHoldsEveryTextInBothLanguages) {
  const Library library;
  ASSERT_NE(library.module, nullptr);
  for (const bool chinese : {false, true}) {
    for (const auto& [id, text] : messageTexts(chinese)) {
      SCOPED_TRACE(id);
      EXPECT_EQ(launcher::stringFromTable(library.module, chinese ? 2052 : 1033, id), text);
    }
  }
  // Id 105 has no entry in the English table, so the lookup must come back empty.
  EXPECT_EQ(launcher::stringFromTable(library.module, 1033, 105), L"");
}

TEST(LauncherResources, IconGroupHasEightImages) {
  const Library library;
  const auto group = resourceBytes(library.module, RT_GROUP_ICON, MAKEINTRESOURCEW(102));
  ASSERT_GE(group.size(), 6u);
  // The group header is three little-endian words (reserved, type, count), so the count sits in
  // bytes 4 and 5.
  const unsigned count = group[4] | group[5] << 8;
  ASSERT_EQ(count, 8u);
  // Each entry is 14 bytes after the 6-byte header. With eight images that gives 6 + 14 * 8 = 118
  // bytes.
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::set<std::pair<int, int>> images;  // size, bits per pixel
  for (unsigned i = 0; i < count; ++i) {
    const BYTE* entry = group.data() + 6 + 14 * i;
    EXPECT_EQ(entry[0], entry[1]) << "square";
    // Byte 0 of an entry is the width and bytes 6 and 7 are the bit count. The set collapses
    // repeats, so eight distinct pairs together with a count of 8 means no image appears twice.
    images.emplace(entry[0], entry[6] | entry[7] << 8);
  }
  EXPECT_EQ(images,
            (std::set<std::pair<int, int>>{
                {16, 8}, {16, 32}, {24, 8}, {24, 32}, {32, 8}, {32, 32}, {48, 8}, {48, 32}}));
}

TEST(LauncherResources, ManifestAsksForTheInvokersRightsWithoutUiAccess) {
  const Library library;
  const auto manifest = resourceBytes(library.module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  const std::string text(manifest.begin(), manifest.end());
  EXPECT_NE(text.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"),
            std::string::npos)
      << text;
}

TEST(LauncherImage, IsAWindowsProgramThatExportsNothing) {
  const base::ScopedFile file(CreateFileW(programPath().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file.valid());
  // Only the first 4096 bytes are read, so the PE headers must lie inside that span.
  std::vector<BYTE> head(4096);
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file.get(), head.data(), static_cast<DWORD>(head.size()), &read, nullptr));
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned>(head[at] | head[at + 1] << 8);
  };
  const auto dword = [&](std::size_t at) { return word(at) | word(at + 2) << 16; };
  // The DOS header's field at 0x3C holds the file offset of the PE signature.
  const std::size_t nt = dword(0x3C);
  ASSERT_EQ(dword(nt), 0x4550u);  // "PE\0\0"
  // The optional header follows the 4-byte signature and the 20-byte file header.
  const std::size_t optional = nt + 4 + 20;
  ASSERT_EQ(word(optional), 0x10Bu) << "a 32-bit image";
  // In a PE32 optional header, the word at offset 68 is the subsystem.
  EXPECT_EQ(word(optional + 68), 2u) << "the GUI subsystem";
  // Offset 96 is data directory 0, the export table, stored as an address followed by its size.
  EXPECT_EQ(dword(optional + 96), 0u) << "export table address";
  EXPECT_EQ(dword(optional + 100), 0u) << "export table size";
}

}  // namespace

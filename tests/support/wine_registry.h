// A registry key that the user may read but not write, for the Wine tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/handles.h"
#include "winapi/win32.h"
// After windows.h.
#include <sddl.h>

// A key (created when missing) whose DACL grants only reading while this object lives. The DACL
// is kept by the running wineserver only, so it is put back through the handle that set it.
class ReadOnlyKey {
 public:
  ReadOnlyKey(HKEY root, const std::wstring& path) {
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key_.put(), nullptr),
              ERROR_SUCCESS);
    setDacl(L"D:P(A;;KR;;;WD)");
  }
  ~ReadOnlyKey() { setDacl(L"D:P(A;;KA;;;WD)"); }
  ReadOnlyKey(const ReadOnlyKey&) = delete;
  ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

 private:
  void setDacl(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    const LSTATUS status = RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    ASSERT_EQ(status, ERROR_SUCCESS);
  }
  base::ScopedRegKey key_;
};

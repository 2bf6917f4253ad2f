// The product's registry key: under HKEY_CURRENT_USER the launcher's cache, language and start
// mark; under HKEY_LOCAL_MACHINE the site's settings that prefwriter writes.
#pragma once

namespace base {

inline constexpr const wchar_t* kProductKey = L"Software\\Orvane\\Tallyhand";

}  // namespace base

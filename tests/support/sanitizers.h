// Whether the test runs under AddressSanitizer (the asan preset): long runs take fewer rounds
// there, and checks that only the sanitizer can make are built there alone.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TALLYHAND_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLYHAND_ASAN 1
#endif
#endif

namespace support {

#ifdef TALLYHAND_ASAN
inline constexpr bool underAddressSanitizer = true;
#else
inline constexpr bool underAddressSanitizer = false;
#endif

}  // namespace support

// What the ods reader and the in-place writer both read alike in content.xml.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// A repeat count (table:number-rows-repeated, -columns-repeated): absent is 1; nonsense is 1 as
// well, as the count only spreads what is there.
std::int64_t repeatCount(const char* text);

// "PT08H30M00S" (also with days, a sign, fractional seconds) as a fraction of a day.
bool durationDays(std::string_view text, double& days);

}  // namespace host

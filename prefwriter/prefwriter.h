// prefwriter: decodes a settings file and stores every setting under the product's machine-wide
// key. Its only report is the exit code.
#pragma once

#include "prefwriter/settings.h"

namespace prefwriter {

// Fifteen values in a fixed order. Returns without writing when the key may not be opened for
// lack of rights; throws on any other failure, leaving the values written before it.
void applySettings(const Settings& settings);

// The whole run for the path that follows the program's name on the command line, taken as it
// stands. Returns the exit code: 0, the open's Win32 error, or -1.
int runPrefwriter(const wchar_t* path);

}  // namespace prefwriter

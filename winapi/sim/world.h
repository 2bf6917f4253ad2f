// The simulated Windows world on Linux. Tests arrange it, run product code against the Windows
// calls it implements, and look at it afterwards. It knows nothing about Tallyhand. One header per
// area; this one brings them all. Names (keys, values, files, ProgIDs, product codes, libraries)
// compare without regard to ASCII case (text/ascii.h). Windows folds other letters too; here they
// compare exactly, so no locale changes what a name finds, and ours are ASCII.
#pragma once

#include "winapi/sim/com.h"
#include "winapi/sim/files.h"
#include "winapi/sim/handles.h"
#include "winapi/sim/installer.h"
#include "winapi/sim/modules.h"
#include "winapi/sim/mutexes.h"
#include "winapi/sim/processes.h"
#include "winapi/sim/recorder.h"
#include "winapi/sim/registry.h"
#include "winapi/sim/resources.h"

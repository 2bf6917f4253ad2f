// A windowless program: the command line after the program's name is the settings file's path.
#include "prefwriter/prefwriter.h"
#include "winapi/win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  return prefwriter::runPrefwriter(commandLine);
}

// A program without a window: the command line after its name holds the mode and the language.
#include "launcher/launcher.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  return launcher::runLauncher(instance, commandLine);
}

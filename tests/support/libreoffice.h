// Running LibreOffice Calc headless from a test: whether it is installed, and a book converted by
// it in a fresh profile of the test's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

inline int run(const std::string& command) {
  return std::system(command.c_str());
}

inline bool onPath(const std::string& program) {
  return run("command -v " + program + " >/dev/null 2>&1") == 0;
}

inline std::string shellWord(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// Converts `books` with one start of soffice into `outDir` by the filter `to` (as --convert-to
// takes it), keeping its profile under `profile`; its output goes to `outDir`.log. Its exit code.
inline int libreOfficeConvert(const std::vector<std::filesystem::path>& books,
                              const std::filesystem::path& outDir, const std::string& to,
                              const std::filesystem::path& profile) {
  std::string command = "soffice -env:UserInstallation=file://" + profile.string() +
                        " --headless --convert-to '" + to + "' --outdir " + shellWord(outDir);
  for (const auto& book : books) command += " " + shellWord(book);
  return run(command + " >" + shellWord(outDir.string() + ".log") + " 2>&1");
}

}  // namespace support

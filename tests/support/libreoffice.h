// Running LibreOffice Calc headless from a test: whether it is installed, and a book converted by
// it in a fresh profile of the test's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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

// LibreOffice's CSV, field by field with whether it was quoted: texts and errors are, numbers
// and truth values not.
inline std::vector<std::vector<std::pair<std::string, bool>>> readLibreOfficeCsv(
    const std::string& csv) {
  std::vector<std::vector<std::pair<std::string, bool>>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (c == '"' && field.empty() && !quoted) {
      quoted = true;
      for (++i; i < csv.size(); ++i) {
        if (csv[i] == '"') {
          if (i + 1 < csv.size() && csv[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            break;
          }
        } else {
          field += csv[i];
        }
      }
    } else if (c == ',' || c == '\n') {
      rows.back().emplace_back(std::move(field), quoted);
      field.clear();
      quoted = false;
      if (c == '\n') rows.emplace_back();
    } else {
      field += c;
    }
  }
  return rows;
}

}  // namespace support

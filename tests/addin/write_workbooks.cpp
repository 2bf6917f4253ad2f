// write_workbooks DIR FIRST COUNT: writes the generated workbooks of seeds FIRST .. FIRST+COUNT-1
// as DIR/generated-SEED.csv, for the cross-build check.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/addin/generated_workbooks.h"

// Returns 2 for a wrong argument count, 1 when a file cannot be written or a std::exception
// escapes, and 0 once all seeds are written.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: write_workbooks DIR FIRST COUNT\n";
    return 2;
  }
  try {
    const std::string dir = argv[1];
    // std::stoul throws on text that is not a number or is out of range, and the catch below turns
    // that into exit code 1.
    const auto first = static_cast<std::uint32_t>(std::stoul(argv[2]));
    const auto count = static_cast<std::uint32_t>(std::stoul(argv[3]));
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
      const std::string path = dir + "/generated-" + std::to_string(seed) + ".csv";
      // Binary mode stops newline translation, so the CSV bytes come out the same whatever
      // platform the program was built for.
      std::ofstream out(path, std::ios::binary);
      out << daymodel::generate(seed).csv();
      // A failed open and a failed write both show up here, as the stream's failed state after the
      // flush.
      if (!out.flush()) {
        std::cerr << "write_workbooks: cannot write " << path << '\n';
        return 1;
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "write_workbooks: " << e.what() << '\n';
    return 1;
  }
}

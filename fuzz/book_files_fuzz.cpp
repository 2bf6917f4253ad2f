// Reads arbitrary bytes as an xlsx and as an ods package: each must read or raise InputError, and
// never crash, leak, read past a buffer or take memory beyond the readers' bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/book_files.h"

namespace {

// The readers take a path: one file per process, rewritten for each input.
const std::string& scratchPath() {
  static const std::string path = [] {
    char name[] = "/tmp/book_files_fuzz_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  try {
    host::readXlsx(path);
  } catch (const host::InputError&) {
  }
  try {
    host::readOds(path);
  } catch (const host::InputError&) {
  }
  return 0;
}

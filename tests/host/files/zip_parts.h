// Zip packages for the file tests: made from parts given as text, and a part read back by name.
#pragma once

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace files_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip of the given parts at `path`; `stored` leaves them uncompressed, `password` encrypts them.
inline void writeZipAt(const std::string& path, const Entries& entries, bool stored = false,
                       const char* password = nullptr) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) throw std::runtime_error(path + ": cannot create");
  bool ok = true;
  for (const auto& [part, bytes] : entries) {
    zip_fileinfo info{};
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                    static_cast<uInt>(bytes.size()));
    ok = ok &&
         zipOpenNewFileInZip3_64(zip, part.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 stored ? 0 : Z_DEFLATED, stored ? 0 : 6, 0, -MAX_WBITS,
                                 DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc, 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
  }
  if (zipClose(zip, nullptr) != ZIP_OK || !ok) throw std::runtime_error(path + ": cannot write");
}

// The part unzip stands at, inflated.
inline std::string readCurrentPart(unzFile zip, const std::string& file, const std::string& part) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) throw std::runtime_error(file + ": cannot open " + part);
  std::string bytes;
  char chunk[4096];
  int n = 0;
  while ((n = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
  const int closed = unzCloseCurrentFile(zip);
  if (n < 0 || closed != UNZ_OK) throw std::runtime_error(file + ": bad part " + part);
  return bytes;
}

using ZipReader = std::unique_ptr<void, int (*)(unzFile)>;

inline ZipReader openZip(const std::string& file) {
  ZipReader zip(unzOpen64(file.c_str()), unzClose);
  if (!zip) throw std::runtime_error(file + ": not a zip");
  return zip;
}

// One part of a zip, inflated.
inline std::string readPart(const std::string& file, const std::string& part) {
  const ZipReader zip = openZip(file);
  if (unzLocateFile(zip.get(), part.c_str(), 1) != UNZ_OK)
    throw std::runtime_error(file + ": no part " + part);
  return readCurrentPart(zip.get(), file, part);
}

// Every part of a zip in order, inflated.
inline Entries readParts(const std::string& file) {
  const ZipReader zip = openZip(file);
  Entries parts;
  for (int at = unzGoToFirstFile(zip.get()); at == UNZ_OK; at = unzGoToNextFile(zip.get())) {
    char name[512];
    if (unzGetCurrentFileInfo64(zip.get(), nullptr, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      throw std::runtime_error(file + ": a bad entry");
    }
    parts.emplace_back(name, readCurrentPart(zip.get(), file, name));
  }
  return parts;
}

}  // namespace files_test

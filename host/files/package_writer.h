// A zip package written part by part: each part is deflated as it is produced, so nothing larger
// than a small buffer waits in memory. The package appears whole or not at all (WholeFile): until
// commit() the target is untouched, and an unfinished package is closed and its temporary removed
// when the writer leaves scope.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/files/whole_file.h"

namespace host {

class PackageWriter {
 public:
  // Throws InputError naming `target` when the temporary cannot be created.
  explicit PackageWriter(std::string target);
  ~PackageWriter();
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // One part at a time: begin, write any number of times, end. Each throws InputError naming the
  // target when the bytes cannot be written (a full disk, say).
  void beginPart(const std::string& name);
  void write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushAt) flush();
  }
  void endPart();

  // Closes the archive, puts it on disk and renames it over the target.
  void commit();

  const std::string& target() const { return file_.target(); }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  struct ZipCloser {
    void operator()(void* zip) const;
  };
  void flush();

  WholeFile file_;  // before zip_, which is closed first
  std::unique_ptr<void, ZipCloser> zip_;
  std::string buffer_;
  bool inPart_ = false;
};

}  // namespace host

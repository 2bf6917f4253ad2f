// A zip package written part by part: each part is deflated as it is produced, on a second
// thread while the next piece is made, so nothing larger than two small buffers waits in memory. The package appears whole or not at all (WholeFile): until
// commit() the target is untouched, and an unfinished package is closed and its temporary removed
// when the writer leaves scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/files/whole_file.h"
#include "host/files/worker.h"

namespace host {

// How a part is stored in an archive, for copying it as it is.
struct StoredPart {
  int method = 0;  // 0 stored, 8 deflated
  int level = 0;
  unsigned long dosDate = 0;
  unsigned long internalAttributes = 0;
  unsigned long externalAttributes = 0;
  unsigned long crc = 0;
  std::uint64_t size = 0;  // inflated
};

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
  // A part copied as it is stored: `write` then takes its stored (compressed) bytes.
  void beginStoredPart(const std::string& name, const StoredPart& stored);

  // Closes the archive, puts it on disk and renames it over the target.
  void commit();

  const std::string& target() const { return file_.target(); }

 private:
  // Large enough that the worker is woken seldom.
  static constexpr std::size_t kFlushAt = 1 << 19;
  struct ZipCloser {
    void operator()(void* zip) const;
  };
  // Hands what is buffered to the worker; `last` ends the part's deflate stream.
  void flush(bool last = false);
  // Waits for the worker; throws what its write met.
  void settle();

  WholeFile file_;  // before zip_, which is closed first
  std::unique_ptr<void, ZipCloser> zip_;
  std::string buffer_;     // filling
  std::string deflating_;  // the worker's
  int writeErrno_ = 0;     // the worker's write failed: its errno, or -1
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  Worker worker_;          // after what it uses: it is done before they go
  bool inPart_ = false;
  bool raw_ = false;  // the open part is a stored one
  StoredPart stored_;
};

}  // namespace host

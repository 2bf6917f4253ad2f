// A file that appears whole or not at all: written under a name of its own beside the target (so
// the rename stays within one file system), put on disk, then renamed over the target. Until
// commit() the target is untouched; an unfinished file's temporary is removed when the owner
// leaves scope.
#pragma once

#include <string>
#include <string_view>

namespace host {

class WholeFile {
 public:
  // Reserves the temporary name; throws InputError naming `target` when it cannot.
  explicit WholeFile(std::string target);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  const std::string& target() const { return target_; }
  // Where to write the file's bytes until commit().
  const std::string& temporary() const { return temporary_; }
  // Puts the written temporary on disk and renames it over the target; throws InputError.
  void commit();
  // Throws InputError naming the target, with errno's words when the failing call set it.
  [[noreturn]] void fail(const std::string& what, int error = 0) const;

 private:
  std::string target_;
  std::string temporary_;
};

// `bytes` as the whole content of `path`; throws InputError naming it when it cannot be written.
void writeFileWhole(const std::string& path, std::string_view bytes);

}  // namespace host

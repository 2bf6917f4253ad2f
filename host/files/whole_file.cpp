/*
 * Reserves a temporary name beside the target by creating that file exclusively, lets the caller
 * write the bytes there, then on commit syncs the temporary to disk and renames it over the
 * target. The constructor must succeed before anything is written. commit clears the temporary's
 * name, so the destructor removes only a file that was never committed. Every failure goes through
 * fail, which throws InputError naming the target. writeFileWhole runs this whole sequence for
 * bytes already in memory.
 */
#include "host/files/whole_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "host/core/errors.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace {

#ifdef _WIN32
// _O_BINARY keeps the runtime from translating line ends in the bytes written later.
int openExclusive(const std::string& name) {
  return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int processId() { return _getpid(); }
int syncFile(int fd) { return _commit(fd); }
int closeFile(int fd) { return _close(fd); }
int openForSync(const std::string& name) { return _open(name.c_str(), _O_RDWR | _O_BINARY); }
#else
// O_EXCL makes the open fail with EEXIST when the name is already taken, so two writers never
// share a temporary.
int openExclusive(const std::string& name) {
  return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int processId() { return static_cast<int>(getpid()); }
int syncFile(int fd) { return fsync(fd); }
int closeFile(int fd) { return close(fd); }
// This descriptor serves only syncFile, so reading is all it asks for.
int openForSync(const std::string& name) { return open(name.c_str(), O_RDONLY | O_CLOEXEC); }
#endif

// Over an existing target too (the C library's rename does not replace one on Windows).
int replaceFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  // Only an error of the generic category carries an errno value; any other leaves errno 0, so
  // fail adds no words.
  if (error) errno = error.category() == std::generic_category() ? error.value() : 0;
  return error ? -1 : 0;
}

}  // namespace

WholeFile::WholeFile(std::string target) : target_(std::move(target)) {
  // For target book.xlsx in process 412, the names tried are book.xlsx.412.0.tmp, then
  // book.xlsx.412.1.tmp, and so on.
  const std::string stem = target_ + "." + std::to_string(processId()) + ".";
  for (int attempt = 0; temporary_.empty(); ++attempt) {
    std::string name = stem + std::to_string(attempt) + ".tmp";
    errno = 0;
    const int fd = openExclusive(name);
    if (fd >= 0) {
      // The descriptor is closed at once: what the loop reserves is the name, which the caller
      // then opens for writing.
      closeFile(fd);
      temporary_ = std::move(name);
    } else if (errno != EEXIST || attempt == 99) {
      fail("cannot create a file beside it", errno);
    }
  }
}

WholeFile::~WholeFile() {
  // The name is empty once commit has renamed the file, so a committed file is never removed.
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void WholeFile::fail(const std::string& what, int error) const {
  throw InputError(target_ + ": " + what +
                   (error == 0 ? std::string() : std::string(" (") + std::strerror(error) + ")"));
}

void WholeFile::commit() {
  // On disk before it takes the target's name: a crash then leaves the old file or the new one.
  errno = 0;
  const int fd = openForSync(temporary_);
  if (fd < 0 || syncFile(fd) != 0) {
    // errno is saved before closeFile, which may change it.
    const int error = errno;
    if (fd >= 0) closeFile(fd);
    fail("cannot write the file", error);
  }
  closeFile(fd);
  errno = 0;
  if (replaceFile(temporary_, target_) != 0) fail("cannot replace the file", errno);
  temporary_.clear();
}

void writeFileWhole(const std::string& path, std::string_view bytes) {
  WholeFile file(path);
  {
    // The stream closes at the end of this block, before commit opens the temporary again to sync
    // it.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
        std::fopen(file.temporary().c_str(), "wb"), &std::fclose);
    errno = 0;
    if (stream == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) != bytes.size() ||
        std::fflush(stream.get()) != 0)
      file.fail("cannot write the file", errno);
  }
  file.commit();
}

}  // namespace host

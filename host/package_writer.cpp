#include "host/package_writer.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/workbook.h"

namespace host {

namespace {

// errno as words, when the failing call set it.
std::string reason(int error) {
  return error == 0 ? std::string() : std::string(" (") + std::strerror(error) + ")";
}

}  // namespace

void PackageWriter::ZipCloser::operator()(void* zip) const {
  zipClose(zip, nullptr);
}

PackageWriter::PackageWriter(std::string target) : target_(std::move(target)) {
  // Reserve a name of our own beside the target, so the rename stays within one file system.
  const std::string stem = target_ + "." + std::to_string(getpid()) + ".";
  for (int attempt = 0; temporary_.empty(); ++attempt) {
    std::string name = stem + std::to_string(attempt) + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      temporary_ = std::move(name);
    } else if (errno != EEXIST || attempt == 99) {
      fail("cannot create a file beside it" + reason(errno));
    }
  }
  errno = 0;
  zip_.reset(zipOpen64(temporary_.c_str(), APPEND_STATUS_CREATE));
  if (!zip_) {
    const int error = errno;
    std::remove(temporary_.c_str());
    temporary_.clear();
    fail("cannot create a file beside it" + reason(error));
  }
  buffer_.reserve(kFlushAt + kFlushAt / 4);
}

PackageWriter::~PackageWriter() {
  zip_.reset();
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void PackageWriter::fail(const std::string& what) const {
  throw InputError(target_ + ": " + what);
}

void PackageWriter::beginPart(const std::string& name) {
  zip_fileinfo info{};
  // A fixed date: the same book gives the same bytes.
  info.tmz_date.tm_mday = 1;
  info.tmz_date.tm_year = 1980;
  errno = 0;
  if (zipOpenNewFileInZip64(zip_.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            Z_DEFLATED, Z_BEST_SPEED, 0) != ZIP_OK) {
    fail("cannot write " + name + reason(errno));
  }
  inPart_ = true;
}

void PackageWriter::flush() {
  if (buffer_.empty()) return;
  errno = 0;
  if (zipWriteInFileInZip(zip_.get(), buffer_.data(), static_cast<unsigned>(buffer_.size())) !=
      ZIP_OK) {
    fail("cannot write the file" + reason(errno));
  }
  buffer_.clear();
}

void PackageWriter::endPart() {
  flush();
  inPart_ = false;
  errno = 0;
  if (zipCloseFileInZip(zip_.get()) != ZIP_OK) fail("cannot write the file" + reason(errno));
}

void PackageWriter::commit() {
  if (inPart_) endPart();
  errno = 0;
  if (zipClose(zip_.release(), nullptr) != ZIP_OK) fail("cannot write the file" + reason(errno));
  // On disk before it takes the target's name: a crash then leaves the old file or the new one.
  const int fd = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    fail("cannot write the file" + reason(error));
  }
  close(fd);
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail("cannot replace the file" + reason(errno));
  }
  temporary_.clear();
}

}  // namespace host

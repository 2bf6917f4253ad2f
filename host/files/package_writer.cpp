#include "host/files/package_writer.h"

#include <minizip/zip.h>

#include <cerrno>
#include <utility>

namespace host {

void PackageWriter::ZipCloser::operator()(void* zip) const {
  zipClose(zip, nullptr);
}

PackageWriter::PackageWriter(std::string target) : file_(std::move(target)) {
  errno = 0;
  zip_.reset(zipOpen64(file_.temporary().c_str(), APPEND_STATUS_CREATE));
  if (!zip_) file_.fail("cannot create a file beside it", errno);
  buffer_.reserve(kFlushAt + kFlushAt / 4);
}

// The archive is closed (zip_) before its temporary is removed (file_).
PackageWriter::~PackageWriter() = default;

void PackageWriter::beginPart(const std::string& name) {
  zip_fileinfo info{};
  // A fixed date: the same book gives the same bytes.
  info.tmz_date.tm_mday = 1;
  info.tmz_date.tm_year = 1980;
  errno = 0;
  if (zipOpenNewFileInZip64(zip_.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            Z_DEFLATED, Z_BEST_SPEED, 0) != ZIP_OK) {
    file_.fail("cannot write " + name, errno);
  }
  inPart_ = true;
  raw_ = false;
}

void PackageWriter::beginStoredPart(const std::string& name, const StoredPart& stored) {
  zip_fileinfo info{};
  info.dosDate = stored.dosDate;
  info.internal_fa = stored.internalAttributes;
  info.external_fa = stored.externalAttributes;
  errno = 0;
  if (zipOpenNewFileInZip2_64(zip_.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              stored.method, stored.level, 1,
                              stored.size >= 0xFFFFFFFFu ? 1 : 0) != ZIP_OK) {
    file_.fail("cannot write " + name, errno);
  }
  inPart_ = true;
  raw_ = true;
  stored_ = stored;
}

void PackageWriter::flush() {
  if (buffer_.empty()) return;
  errno = 0;
  if (zipWriteInFileInZip(zip_.get(), buffer_.data(), static_cast<unsigned>(buffer_.size())) !=
      ZIP_OK) {
    file_.fail("cannot write the file", errno);
  }
  buffer_.clear();
}

void PackageWriter::endPart() {
  flush();
  inPart_ = false;
  errno = 0;
  const int closed = raw_ ? zipCloseFileInZipRaw64(zip_.get(), stored_.size, stored_.crc)
                          : zipCloseFileInZip(zip_.get());
  if (closed != ZIP_OK) file_.fail("cannot write the file", errno);
}

void PackageWriter::commit() {
  if (inPart_) endPart();
  errno = 0;
  if (zipClose(zip_.release(), nullptr) != ZIP_OK) file_.fail("cannot write the file", errno);
  file_.commit();
}

}  // namespace host

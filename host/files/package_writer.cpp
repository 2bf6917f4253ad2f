#include "host/files/package_writer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <minizip/zip.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace host {

// A part's deflate stream and checksum, made here and handed to the archive as raw bytes: this
// deflate is some five times zlib's fastest for a sheet's XML, and packs it as tightly.
struct PackageWriter::Deflater {
  isal_zstream stream{};
  std::vector<std::uint8_t> levelBuffer = std::vector<std::uint8_t>(ISAL_DEF_LVL1_DEFAULT);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(1 << 16);
  std::uint32_t crc = 0;
  std::uint64_t size = 0;

  void begin() {
    isal_deflate_init(&stream);
    stream.level = 1;
    stream.level_buf = levelBuffer.data();
    stream.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    crc = 0;
    size = 0;
  }
  // Deflates `n` bytes (the part's last with `last`) into the archive; false when the archive
  // cannot take them.
  bool add(void* zip, const char* data, std::size_t n, bool last) {
    static std::uint8_t none = 0;
    std::uint8_t* in = n > 0 ? reinterpret_cast<std::uint8_t*>(const_cast<char*>(data)) : &none;
    crc = crc32_gzip_refl(crc, in, n);
    size += n;
    stream.next_in = in;
    stream.avail_in = static_cast<std::uint32_t>(n);
    stream.end_of_stream = last ? 1 : 0;
    stream.flush = NO_FLUSH;
    for (;;) {
      stream.next_out = out.data();
      stream.avail_out = static_cast<std::uint32_t>(out.size());
      if (isal_deflate(&stream) != COMP_OK) return false;
      const std::size_t made = out.size() - stream.avail_out;
      if (made > 0 && zipWriteInFileInZip(zip, out.data(), static_cast<unsigned>(made)) != ZIP_OK)
        return false;
      const bool done = last ? stream.internal_state.state == ZSTATE_END
                             : stream.avail_in == 0 && stream.avail_out > 0;
      if (done) return true;
    }
  }
};

void PackageWriter::ZipCloser::operator()(void* zip) const {
  zipClose(zip, nullptr);
}

PackageWriter::PackageWriter(std::string target)
    : file_(std::move(target)), deflater_(std::make_unique<Deflater>()) {
  errno = 0;
  zip_.reset(zipOpen64(file_.temporary().c_str(), APPEND_STATUS_CREATE));
  if (!zip_) file_.fail("cannot create a file beside it", errno);
  buffer_.reserve(kFlushAt + kFlushAt / 4);
  deflating_.reserve(kFlushAt + kFlushAt / 4);
}

// The archive is closed (zip_) before its temporary is removed (file_).
PackageWriter::~PackageWriter() = default;

void PackageWriter::beginPart(const std::string& name) {
  zip_fileinfo info{};
  // A fixed date: the same book gives the same bytes.
  info.tmz_date.tm_mday = 1;
  info.tmz_date.tm_year = 1980;
  errno = 0;
  if (zipOpenNewFileInZip2_64(zip_.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_BEST_SPEED, 1, 0) != ZIP_OK) {
    file_.fail("cannot write " + name, errno);
  }
  deflater_->begin();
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

// The worker deflates and writes one buffer while the next fills; only it touches the archive
// until it is waited for.
void PackageWriter::flush(bool last) {
  // Only a deflate stream has an end to write.
  if (buffer_.empty() && (!last || raw_)) return;
  settle();
  buffer_.swap(deflating_);
  buffer_.clear();
  worker_.start([this, last] {
    errno = 0;
    const bool written =
        raw_ ? zipWriteInFileInZip(zip_.get(), deflating_.data(),
                                   static_cast<unsigned>(deflating_.size())) == ZIP_OK
             : deflater_->add(zip_.get(), deflating_.data(), deflating_.size(), last);
    if (!written) writeErrno_ = errno == 0 ? -1 : errno;
  });
}

void PackageWriter::settle() {
  worker_.wait();
  if (writeErrno_ != 0) file_.fail("cannot write the file", writeErrno_ < 0 ? 0 : writeErrno_);
}

void PackageWriter::endPart() {
  flush(true);
  settle();
  inPart_ = false;
  errno = 0;
  const int closed = raw_ ? zipCloseFileInZipRaw64(zip_.get(), stored_.size, stored_.crc)
                          : zipCloseFileInZipRaw64(zip_.get(), deflater_->size, deflater_->crc);
  if (closed != ZIP_OK) file_.fail("cannot write the file", errno);
}

void PackageWriter::commit() {
  if (inPart_) endPart();
  settle();
  errno = 0;
  if (zipClose(zip_.release(), nullptr) != ZIP_OK) file_.fail("cannot write the file", errno);
  file_.commit();
}

}  // namespace host

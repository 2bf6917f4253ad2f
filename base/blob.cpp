#include "base/blob.h"

#include <cstring>
#include <new>

namespace base {

Blob Blob::ofSize(std::uint32_t size) {
  Blob blob;
  blob.data_.reset(new std::uint8_t[size]);
  blob.size_ = size;
  blob.capacity_ = size;
  return blob;
}

void Blob::reserveFor(std::uint32_t needed) {
  if (capacity_ >= needed) return;
  // Grow by a quarter (at least 64 bytes), or by exactly what is missing if that is more.
  std::uint64_t grow = capacity_ / 4;
  if (grow < 64) grow = 64;
  if (capacity_ + grow < needed) grow = needed - capacity_;
  std::uint64_t newCapacity = capacity_ + grow;
  if (newCapacity > UINT32_MAX) newCapacity = UINT32_MAX;  // needed itself always fits
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[newCapacity]);
  if (size_ != 0) std::memcpy(block.get(), data_.get(), size_);
  data_ = std::move(block);
  capacity_ = static_cast<std::uint32_t>(newCapacity);
}

void Blob::append(const void* source, std::uint32_t count) {
  if (count > UINT32_MAX - size_) throw std::bad_alloc();
  reserveFor(size_ + count);
  if (count != 0) std::memcpy(data_.get() + size_, source, count);
  size_ += count;
}

void Blob::resize(std::uint32_t newSize) {
  if (newSize > size_) reserveFor(newSize);
  size_ = newSize;
}

}  // namespace base

// A growable byte buffer with 32-bit sizes, as files and registry values carry them.
#pragma once

#include <cstdint>
#include <memory>

namespace base {

class Blob {
 public:
  Blob() = default;
  Blob(Blob&&) noexcept = default;
  Blob& operator=(Blob&&) noexcept = default;
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  // A blob of exactly `size` bytes, not initialised, for its owner to fill.
  static Blob ofSize(std::uint32_t size);

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::uint32_t size() const { return size_; }
  std::uint32_t capacity() const { return capacity_; }

  // Throws std::bad_alloc when the result would not fit 32 bits or memory runs out; the blob is
  // unchanged then.
  void append(const void* source, std::uint32_t count);
  // New bytes are not initialised.
  void resize(std::uint32_t newSize);

 private:
  void reserveFor(std::uint32_t needed);

  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace base

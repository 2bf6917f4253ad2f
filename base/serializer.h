// Binary encoding of plain values: fixed-width little-endian integers, flag bytes, fixed byte
// arrays, counted narrow and wide strings, counted lists, and records field by field. No header,
// no tags, no padding: the reader must know the layout.
//
// A record type T joins by specialising base::Codec<T> with
//   template <class R> static void read(R& reader, T& value);
//   template <class W> static void write(W& writer, const T& value);
//   static constexpr std::uint32_t minEncodedSize = ...;  // smallest encoding, in bytes; needed
//                                                         // only when T is a list element
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/blob.h"
#include "base/exception.h"

namespace base {

namespace detail {
struct DynamicSerializerTag {};
}  // namespace detail

template <class Source>
class Reader;
template <class Sink>
class Writer;

// The reading interface: lets a codec work on any byte source through one virtual slot.
template <>
class Reader<detail::DynamicSerializerTag> {
 public:
  virtual void read(void* destination, std::uint32_t count) = 0;
  // Bytes not yet read; lets a count be checked before anything is allocated for it.
  virtual std::uint32_t remaining() const = 0;

 protected:
  ~Reader() = default;
};

template <>
class Writer<detail::DynamicSerializerTag> {
 public:
  virtual void write(const void* source, std::uint32_t count) = 0;

 protected:
  ~Writer() = default;
};

// A cursor over a blob that it neither owns nor changes.
class BlobReader {
 public:
  explicit BlobReader(const Blob& blob) : blob_(&blob) {}

  void read(void* destination, std::uint32_t count);
  std::uint32_t remaining() const { return blob_->size() - position_; }
  std::uint32_t position() const { return position_; }

 private:
  std::uint32_t position_ = 0;
  const Blob* blob_;
};

class BlobWriter {
 public:
  explicit BlobWriter(Blob& blob) : blob_(&blob) {}
  void write(const void* source, std::uint32_t count) { blob_->append(source, count); }

 private:
  Blob* blob_;
};

template <>
class Reader<BlobReader> final : public Reader<detail::DynamicSerializerTag> {
 public:
  explicit Reader(const Blob& blob) : cursor_(blob) {}
  void read(void* destination, std::uint32_t count) override { cursor_.read(destination, count); }
  std::uint32_t remaining() const override { return cursor_.remaining(); }
  std::uint32_t position() const { return cursor_.position(); }

 private:
  BlobReader cursor_;
};

template <>
class Writer<BlobWriter> final : public Writer<detail::DynamicSerializerTag> {
 public:
  explicit Writer(Blob& blob) : sink_(blob) {}
  void write(const void* source, std::uint32_t count) override { sink_.write(source, count); }

 private:
  BlobWriter sink_;
};

[[noreturn]] void throwEndOfData();

template <class T, class Enable = void>
struct Codec;

template <class R, class T>
void read(R& reader, T& value) {
  Codec<T>::read(reader, value);
}

template <class W, class T>
void write(W& writer, const T& value) {
  Codec<T>::write(writer, value);
}

// Flags: one byte, 0 or 1. A flag read from a file that must keep its byte unchanged is a
// std::uint8_t instead.
template <>
struct Codec<bool> {
  static constexpr std::uint32_t minEncodedSize = 1;

  template <class R>
  static void read(R& reader, bool& value) {
    std::uint8_t byte = 0;
    reader.read(&byte, 1);
    value = byte != 0;
  }
  template <class W>
  static void write(W& writer, const bool& value) {
    const std::uint8_t byte = value ? 1 : 0;
    writer.write(&byte, 1);
  }
};

// Integers of 1, 2 or 4 bytes: little-endian, two's complement.
template <class T>
struct Codec<
    T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4>> {
  static constexpr std::uint32_t minEncodedSize = sizeof(T);

  template <class R>
  static void read(R& reader, T& value) {
    std::uint8_t bytes[sizeof(T)];
    reader.read(bytes, sizeof(T));
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
      bits = static_cast<std::make_unsigned_t<T>>((bits << 8) | bytes[i]);
    value = static_cast<T>(bits);
  }

  template <class W>
  static void write(W& writer, const T& value) {
    std::uint8_t bytes[sizeof(T)];
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes[i] = static_cast<std::uint8_t>(bits & 0xFF);
      if constexpr (sizeof(T) > 1) bits = static_cast<decltype(bits)>(bits >> 8);
    }
    writer.write(bytes, sizeof(T));
  }
};

// Fixed-size byte arrays: the bytes as they stand.
template <std::size_t N>
struct Codec<std::array<std::uint8_t, N>> {
  static constexpr std::uint32_t minEncodedSize = N;

  template <class R>
  static void read(R& reader, std::array<std::uint8_t, N>& value) {
    reader.read(value.data(), N);
  }
  template <class W>
  static void write(W& writer, const std::array<std::uint8_t, N>& value) {
    writer.write(value.data(), N);
  }
};

// A count of elements, refused at once when even the smallest elements could not fill it from
// what is left, so a damaged count never makes us allocate for data that is not there.
template <class R>
std::uint32_t readCount(R& reader, std::uint32_t minElementSize) {
  std::uint32_t count = 0;
  Codec<std::uint32_t>::read(reader, count);
  if (minElementSize != 0 && count > reader.remaining() / minElementSize) throwEndOfData();
  return count;
}

// Narrow strings: count, then one byte per character. Wide strings: count, then 2-byte units.
template <class Char>
struct Codec<std::basic_string<Char>,
             std::enable_if_t<std::is_same_v<Char, char> || std::is_same_v<Char, wchar_t>>> {
  static constexpr std::uint32_t minEncodedSize = 4;
  using Unit = std::conditional_t<std::is_same_v<Char, char>, std::uint8_t, std::uint16_t>;

  template <class R>
  static void read(R& reader, std::basic_string<Char>& value) {
    value.resize(readCount(reader, sizeof(Unit)));
    for (auto& c : value) {
      Unit unit = 0;
      Codec<Unit>::read(reader, unit);
      c = static_cast<Char>(unit);
    }
  }

  template <class W>
  static void write(W& writer, const std::basic_string<Char>& value) {
    Codec<std::uint32_t>::write(writer, static_cast<std::uint32_t>(value.size()));
    for (const Char c : value) Codec<Unit>::write(writer, static_cast<Unit>(c));
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::uint32_t minEncodedSize = 4;

  template <class R>
  static void read(R& reader, std::vector<T>& value) {
    value.resize(readCount(reader, Codec<T>::minEncodedSize));
    for (auto& element : value) base::read(reader, element);
  }

  template <class W>
  static void write(W& writer, const std::vector<T>& value) {
    Codec<std::uint32_t>::write(writer, static_cast<std::uint32_t>(value.size()));
    for (const auto& element : value) base::write(writer, element);
  }
};

}  // namespace base

/*
 * Tests the base serializer, which writes values into a Blob through Codec specializations and
 * reads them back with a bounds-checked BlobReader. encode writes one value into a fresh Blob and
 * returns its bytes; decode reads a T back from given bytes. The golden tests pin the format:
 * fixed-size integers in little-endian order, single bytes as they are, arrays raw, and strings
 * and vectors as a four-byte count followed by their elements. The remaining tests pin the
 * reader's refusals and position, and the Blob's growth rule.
 */
#include "base/serializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "tests/support/throws.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

base::Blob blobOf(const Bytes& bytes) {
  base::Blob blob;
  blob.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return blob;
}

Bytes bytesOf(const base::Blob& blob) {
  return Bytes(blob.data(), blob.data() + blob.size());
}

template <class T>
Bytes encode(const T& value) {
  base::Blob blob;
  base::Writer<base::BlobWriter> writer(blob);
  base::write(writer, value);
  return bytesOf(blob);
}

template <class T>
T decode(const Bytes& bytes) {
  const base::Blob blob = blobOf(bytes);
  base::Reader<base::BlobReader> reader(blob);
  T value{};
  base::read(reader, value);
  return value;
}

const wchar_t* const kEndOfData = L"Unexpected end of data";

// A record with every kind of field, nested, to pin the field order and the record encoding.
struct Inner {
  std::uint8_t flag = 0;
  std::string name;
};
struct Outer {
  std::int32_t id = 0;
  std::array<std::uint8_t, 3> raw{};
  Inner inner;
  std::wstring title;
  std::vector<Inner> items;
};

}  // namespace

template <>
struct base::Codec<Inner> {
  // 5 is one flag byte plus the four-byte count of an empty name, the smallest an Inner can be.
  // The vector read checks count × 5 against the remaining bytes before it allocates.
  static constexpr std::uint32_t minEncodedSize = 5;
  template <class R>
  static void read(R& r, Inner& v) {
    base::read(r, v.flag);
    base::read(r, v.name);
  }
  template <class W>
  static void write(W& w, const Inner& v) {
    base::write(w, v.flag);
    base::write(w, v.name);
  }
};

template <>
struct base::Codec<Outer> {
  // Fields are read in the same order write uses. Outer gives no minEncodedSize.
  template <class R>
  static void read(R& r, Outer& v) {
    base::read(r, v.id);
    base::read(r, v.raw);
    base::read(r, v.inner);
    base::read(r, v.title);
    base::read(r, v.items);
  }
  template <class W>
  static void write(W& w, const Outer& v) {
    base::write(w, v.id);
    base::write(w, v.raw);
    base::write(w, v.inner);
    base::write(w, v.title);
    base::write(w, v.items);
  }
};

TEST(Serializer, GoldenBytesOfEachKind) {
  EXPECT_EQ(encode(std::int32_t{-1}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(encode(std::uint32_t{0x12345678}), (Bytes{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(encode(std::uint8_t{2}), (Bytes{0x02}));
  EXPECT_EQ(encode(true), (Bytes{0x01}));
  EXPECT_EQ(encode(std::array<std::uint8_t, 3>{9, 8, 7}), (Bytes{9, 8, 7}));
  EXPECT_EQ(encode(std::wstring()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encode(std::wstring(L"ab")), (Bytes{2, 0, 0, 0, 0x61, 0, 0x62, 0}));
  // The count is in UTF-16 code units, not bytes: one unit here, written as two bytes.
  EXPECT_EQ(encode(std::wstring(L"\u4e2d")), (Bytes{1, 0, 0, 0, 0x2d, 0x4e}));
  EXPECT_EQ(encode(std::string("ab")), (Bytes{2, 0, 0, 0, 0x61, 0x62}));
  EXPECT_EQ(encode(std::vector<std::int32_t>{3, -2}),
            (Bytes{2, 0, 0, 0, 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(Serializer, NestedRecordIsItsFieldsBackToBack) {
  const Outer value{7, {1, 2, 3}, {1, "x"}, L"t", {{0, ""}, {2, "yz"}}};
  // The golden bytes are laid out as follows. Bytes 7,0,0,0 are the id and 1,2,3 are raw. Inner is
  // flag 1, count 1 and 'x'. The title is count 1 and 't',0. items is count 2, then {0, count 0}
  // and {2, count 2, 'y','z'}, for 35 bytes in all.
  const Bytes golden = {7, 0, 0, 0, 1, 2, 3, 1, 1, 0, 0, 0, 'x', 1, 0, 0,   0,  't',
                        0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0,   0, 0, 'y', 'z'};
  EXPECT_EQ(encode(value), golden);

  const Outer back = decode<Outer>(golden);
  EXPECT_EQ(back.id, 7);
  EXPECT_EQ(back.raw, (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(back.inner.name, "x");
  EXPECT_EQ(back.title, L"t");
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.items[1].flag, 2);
  EXPECT_EQ(back.items[1].name, "yz");
}

TEST(Serializer, FlagByteIsTakenUnchanged) {
  // A flag byte of 2 is kept as 2, not turned into 1.
  EXPECT_EQ(decode<std::uint8_t>({2}), 2);
}

TEST(Serializer, TrailingBytesAreIgnored) {
  // The read stops after four bytes; leftover bytes are not checked.
  EXPECT_EQ(decode<std::int32_t>({5, 0, 0, 0, 0xAA, 0xBB}), 5);
}

TEST(BlobReader, ReadsExactlyToTheEndAndNotBeyond) {
  const base::Blob blob = blobOf({1, 2, 3, 4, 5, 6, 7});
  base::Reader<base::BlobReader> reader(blob);
  std::uint8_t skip[3];
  reader.read(skip, 3);
  std::int32_t value = 0;
  base::read(reader, value);  // exactly 4 left
  EXPECT_EQ(value, 0x07060504);
  // The position counts the bytes consumed: 3 skipped plus 4 read.
  EXPECT_EQ(reader.position(), 7u);
  reader.read(nullptr, 0);  // a read of nothing at the very end succeeds

  const base::Blob shorter = blobOf({1, 2, 3});
  base::Reader<base::BlobReader> failing(shorter);
  EXPECT_TRUE(
      support::throwsWith<base::Exception>([&] { base::read(failing, value); }, kEndOfData));
  // The whole size is checked before anything is copied, so the failed read consumes nothing.
  EXPECT_EQ(failing.position(), 0u);
}

TEST(BlobReader, HugeCountDoesNotWrapTheBoundsCheck) {
  const base::Blob blob = blobOf({1, 2, 3, 4});
  base::Reader<base::BlobReader> reader(blob);
  std::uint8_t one;
  reader.read(&one, 1);
  std::uint8_t sink[4];
  // position + count wraps to 0 in 32 bits; the read must still be refused.
  EXPECT_THROW(reader.read(sink, std::numeric_limits<std::uint32_t>::max()), base::Exception);
  // The refused read leaves the position where it was.
  EXPECT_EQ(reader.position(), 1u);
}

TEST(BlobReader, FailureStopsAtTheExactField) {
  // id and raw complete, inner.flag read, inner.name count says 2 but only 1 byte follows.
  const Bytes bytes = {7, 0, 0, 0, 1, 2, 3, 9, 2, 0, 0, 0, 'x'};
  const base::Blob blob = blobOf(bytes);
  base::Reader<base::BlobReader> reader(blob);
  Outer value;
  EXPECT_TRUE(support::throwsWith<base::Exception>([&] { base::read(reader, value); }, kEndOfData));
  EXPECT_EQ(value.id, 7);
  EXPECT_EQ(value.inner.flag, 9);
  EXPECT_TRUE(value.inner.name.empty());
  EXPECT_TRUE(value.title.empty());
  // 12 is 4 bytes of id, 3 of raw, 1 of flag and 4 of the name's count.
  EXPECT_EQ(reader.position(), 12u) << "the count was consumed, nothing after it";
}

// Decodes a T from `bytes`, expects "Unexpected end of data" and returns what the target holds
// allocated afterwards (its capacity), to show nothing was reserved for the bogus count.
template <class T>
std::size_t capacityAfterFailedRead(const Bytes& bytes) {
  const base::Blob blob = blobOf(bytes);
  base::Reader<base::BlobReader> reader(blob);
  T value;
  EXPECT_TRUE(support::throwsWith<base::Exception>([&] { base::read(reader, value); }, kEndOfData));
  return value.capacity();
}

TEST(BlobReader, CountsBeyondTheDataFailBeforeAllocating) {
  // A count of 2 needs 4 bytes but only 3 follow. The next two cases claim counts far beyond the
  // data, and the capacity stays below what reserving them would take.
  EXPECT_LT(capacityAfterFailedRead<std::wstring>({2, 0, 0, 0, 'a', 0, 'b'}), 16u);
  EXPECT_LT(capacityAfterFailedRead<std::wstring>({0, 0, 0, 0x80, 'a', 0}), 16u);
  EXPECT_LT(capacityAfterFailedRead<std::string>({0xFF, 0xFF, 0xFF, 0xFF}), 16u);
  // 0x40000000 records would need far more than the 5 bytes left, so the vector never reserves.
  EXPECT_EQ(capacityAfterFailedRead<std::vector<Inner>>({0, 0, 0, 0x40, 1, 2, 3, 4, 5}), 0u);
  // Two records need at least 10 bytes; 9 are left.
  EXPECT_EQ(capacityAfterFailedRead<std::vector<Inner>>({2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}),
            0u);
}

TEST(Blob, GrowthFollowsTheQuarterRule) {
  struct Case {
    std::uint32_t fullCapacity;
    std::uint32_t append;
    std::uint32_t expected;
  };
  // The cases match growing by the larger of a quarter of the capacity and 64, or by exactly the
  // missing bytes when that is more. For example, 1000 grows by 250 to 1250, 64 grows by 64 to
  // 128, and 64+300 gives exactly 364.
  const Case cases[] = {{0, 4, 64}, {256, 4, 320}, {1000, 4, 1250}, {64, 300, 364}, {64, 1, 128}};
  for (const auto& c : cases) {
    // A full blob: size == capacity == fullCapacity.
    const Bytes fill(c.fullCapacity, 0xAB);
    // ofSize makes size equal capacity, so the append must grow the blob.
    base::Blob exact = base::Blob::ofSize(c.fullCapacity);
    if (c.fullCapacity != 0) std::memcpy(exact.data(), fill.data(), c.fullCapacity);
    const Bytes more(c.append, 0xCD);
    exact.append(more.data(), c.append);
    EXPECT_EQ(exact.capacity(), c.expected) << c.fullCapacity << " + " << c.append;
    EXPECT_EQ(exact.size(), c.fullCapacity + c.append);
    EXPECT_EQ(exact.data()[exact.size() - 1], 0xCD);
    if (c.fullCapacity != 0) {
      EXPECT_EQ(exact.data()[0], 0xAB) << "old bytes are kept";
    }
  }
}

TEST(Blob, ResizeGrowsLikeAppendAndKeepsBytes) {
  base::Blob blob;
  blob.append("abc", 3);
  blob.resize(100);
  // 3 bytes sit in a capacity of 64. Resizing to 100 grows by 64, which is enough, giving 128.
  EXPECT_EQ(blob.capacity(), 128u);  // 64 + 64
  blob.resize(1000);
  EXPECT_EQ(blob.capacity(), 1000u);  // a quarter would not do: exactly what is missing
  EXPECT_EQ(blob.size(), 1000u);
  EXPECT_EQ(std::memcmp(blob.data(), "abc", 3), 0);
  blob.resize(2);
  EXPECT_EQ(blob.size(), 2u);
  // Shrinking changes only the size; the capacity stays at 1000.
  EXPECT_EQ(blob.capacity(), 1000u);
}

TEST(Blob, AppendThatWouldWrapIsRefusedAndKeepsContents) {
  base::Blob blob;
  blob.append("abcd", 4);
  const char dummy = 0;
  // 4 + (max − 1) does not fit in 32 bits, so the append throws std::bad_alloc before it touches
  // the contents.
  EXPECT_THROW(blob.append(&dummy, std::numeric_limits<std::uint32_t>::max() - 1), std::bad_alloc);
  EXPECT_EQ(blob.size(), 4u);
  EXPECT_EQ(blob.capacity(), 64u);
  EXPECT_EQ(std::memcmp(blob.data(), "abcd", 4), 0);
}

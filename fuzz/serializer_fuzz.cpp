// Decodes arbitrary bytes as a nested record with strings and lists: it must either decode or
// raise "Unexpected end of data", never crash, leak or allocate beyond the data.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/serializer.h"

namespace {

struct Entry {
  std::int32_t id = 0;
  std::wstring text;
};

struct Record {
  std::uint8_t flag = 0;
  std::array<std::uint8_t, 4> raw{};
  std::string name;
  std::vector<Entry> entries;
  std::vector<std::vector<std::uint32_t>> table;
};

}  // namespace

template <>
struct base::Codec<Entry> {
  static constexpr std::uint32_t minEncodedSize = 4;
  template <class R>
  static void read(R& r, Entry& e) {
    base::read(r, e.id);
    if (e.id == -1) base::read(r, e.text);
  }
  template <class W>
  static void write(W& w, const Entry& e) {
    base::write(w, e.id);
    if (e.id == -1) base::write(w, e.text);
  }
};

template <>
struct base::Codec<Record> {
  template <class R>
  static void read(R& r, Record& v) {
    base::read(r, v.flag);
    base::read(r, v.raw);
    base::read(r, v.name);
    base::read(r, v.entries);
    base::read(r, v.table);
  }
  template <class W>
  static void write(W& w, const Record& v) {
    base::write(w, v.flag);
    base::write(w, v.raw);
    base::write(w, v.name);
    base::write(w, v.entries);
    base::write(w, v.table);
  }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  base::Blob blob;
  blob.append(data, static_cast<std::uint32_t>(size));
  base::Reader<base::BlobReader> reader(blob);
  Record record;
  try {
    base::read(reader, record);
  } catch (const base::Exception&) {
    return 0;
  }
  // What decoded must encode back to exactly the bytes it came from.
  base::Blob again;
  base::Writer<base::BlobWriter> writer(again);
  base::write(writer, record);
  if (again.size() != reader.position() ||
      (again.size() != 0 && __builtin_memcmp(again.data(), data, again.size()) != 0))
    __builtin_trap();
  return 0;
}

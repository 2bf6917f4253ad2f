#include "base/serializer.h"

#include <cstring>

namespace base {

void throwEndOfData() {
  throw Exception(L"Unexpected end of data");
}

void BlobReader::read(void* destination, std::uint32_t count) {
  // Compared against what is left, so position + count can never wrap.
  if (count > blob_->size() - position_) throwEndOfData();
  if (count != 0) std::memcpy(destination, blob_->data() + position_, count);
  position_ += count;
}

}  // namespace base

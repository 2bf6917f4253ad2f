// (being written)
#include "host/book_files.h"

namespace host {
BookData readOds(const std::string& path) {
  throw InputError(path + ": ods is not read yet");
}
}  // namespace host

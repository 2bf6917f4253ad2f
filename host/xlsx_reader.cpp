// (being written)
#include "host/book_files.h"

namespace host {
BookData readXlsx(const std::string& path) {
  throw InputError(path + ": xlsx is not read yet");
}
}  // namespace host

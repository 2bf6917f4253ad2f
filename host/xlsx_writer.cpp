// (being written)
#include "host/book_files.h"

namespace host {
// Only the path is used: every call throws InputError, and the sheet callback never runs.
void writeXlsx(const std::string& path, std::size_t, const std::vector<std::string>&,
               const std::function<SheetData(std::size_t)>&, bool) {
  throw InputError(path + ": xlsx is not written yet");
}
}  // namespace host

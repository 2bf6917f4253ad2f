// A reader run on a second thread, each of its calls handed on to a receiver on the calling
// thread in the order it made them, a batch at a time: reading a package (inflating, the XML)
// overlaps entering its cells, which the receiver does alone.
#pragma once

#include <functional>

#include "host/core/book_data.h"

namespace host {

// Returns once `read` has returned and `to` has taken every call. What `to` throws stops the
// reader at its next batch and is thrown here; else what `read` throws is.
void readBeside(const std::function<void(BookReceiver&)>& read, BookReceiver& to);

}  // namespace host

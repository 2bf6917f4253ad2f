// (being written)
#include "host/book_files.h"

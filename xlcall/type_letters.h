// The type letters functions are registered with, one row each: the letter, the C type a function
// takes or returns for it, and what it carries. The add-in's exports (addin/exports.h) and the
// host's generic calls (host/addins/type_letters.h) both expand this one table, so a letter is
// added in one place.
#pragma once

#include "xlcall/xlcall.h"

// What a letter's argument or result carries.
enum class XlCarries { Truth, Number, Integer, Values, Reference };

// ROW(letter, C type, XlCarries)
#define XL_TYPE_LETTERS(ROW)        \
  ROW('A', short, Truth)            \
  ROW('B', double, Number)          \
  ROW('J', int, Integer)            \
  ROW('P', XlOper*, Values)         \
  ROW('R', XlOper*, Reference)

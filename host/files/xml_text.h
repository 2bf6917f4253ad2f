// Text into XML as the spreadsheet's files carry it (xlsx_writer.cpp).
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class XmlUse { Text, Attribute, Formula };

// Text as XML character data or an attribute value. Characters XML cannot carry (control
// characters, U+FFFE, U+FFFF) are written as the spreadsheet's own _xHHHH_ escape, and an
// underscore that would read as the start of one is escaped itself; CR, and in attributes also
// tab and LF, are escaped too, since XML would normalise them away. Formula text is read
// literally, escapes and all, so there CR becomes a character reference and the others are
// refused. What is wrong with the text, or null.
const char* appendXml(std::string& out, std::string_view text, XmlUse use);

// A code point in UTF-8 (xlsx_reader.cpp).
void appendUtf8(std::string& out, unsigned codePoint);

}  // namespace host

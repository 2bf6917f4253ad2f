/*
 * Tokenizes an XML part in place for a handler, taking a fast path over a plain subset of XML and
 * giving up, with scan returning false, on anything else: comments, processing instructions,
 * CDATA, DOCTYPE, non-ASCII names, unusual declarations or a construct held past kMaxHeld. The
 * caller writes bytes into the space room returns, then calls scan with their count, passing last
 * on the final call. scan consumes whole units of text plus one tag and emits text, start and end
 * events, keeping any partial unit from begin_ for the next call. Namespace bindings, open
 * elements and the default namespace live across calls as stacks that each end tag unwinds.
 */
#include "host/files/xml_scanner.h"

#include <array>
#include <cstring>
#include <utility>

#include "host/core/typed_entry.h"
#include "host/files/xml_text.h"

namespace host {

namespace {

// What a byte of character data asks of the scanner.
enum Class : std::uint8_t { Plain, Amp, Bracket, Return, Bad, High };

// Builds the byte class table at compile time: controls other than tab and line feed are Bad, CR
// needs normalizing, '&' starts a reference, ']' may start "]]>", and every byte from 0x80 up
// starts a UTF-8 sequence to check.
constexpr std::array<Class, 256> classes() {
  std::array<Class, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = Bad;
  t['\t'] = t['\n'] = Plain;
  t['\r'] = Return;
  t['&'] = Amp;
  t[']'] = Bracket;
  t['<'] = Bad;  // never within a run; in an attribute value it is an error
  for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = High;
  return t;
}
constexpr std::array<Class, 256> kClass = classes();

// Whether eight bytes of character data are all printable ASCII other than '&' and ']' (most of
// a sheet's text is): one test instead of eight.
bool plainWord(const char* p) {
  // below(v, n) marks the high bit of each byte under n whose own high bit is clear; x & kHighs
  // catches bytes from 0x80 up, and XOR with '&' or ']' in every byte zeroes those bytes so
  // below(..., 1) finds them. A borrow can mark a byte above a true hit, but only when one exists,
  // so the word's answer is exact.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  std::uint64_t x = 0;
  // memcpy reads the eight bytes with no alignment requirement.
  std::memcpy(&x, p, sizeof x);
  const auto below = [&](std::uint64_t v, std::uint64_t n) { return (v - kOnes * n) & ~v & kHighs; };
  return (below(x, 0x20) | (x & kHighs) | below(x ^ (kOnes * '&'), 1) |
          below(x ^ (kOnes * ']'), 1)) == 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// XML names, ASCII only: others are expat's.
bool isNameStart(char c) { return isLetter(c) || c == '_'; }
bool isXmlNameChar(char c) { return isNameChar(c) || c == '-'; }

// The length of the well-formed UTF-8 character XML allows at `p` (expat's own test), or 0.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  // tail checks that byte i lies before end and within [low, high].
  const auto tail = [&](std::size_t i, unsigned char low, unsigned char high) {
    return p + i < end && p[i] >= low && p[i] <= high;
  };
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return tail(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // Narrowed second bytes rule out overlong forms (E0 needs A0 up, F0 needs 90 up), surrogates
    // (ED stops at 9F) and code points beyond U+10FFFF (F4 stops at 8F).
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    if (!tail(1, low, high) || !tail(2, 0x80, 0xBF)) return 0;
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return tail(1, low, high) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// A reference from `p` (at its '&') to before `end`: its characters appended to `out` and its
// length, or 0 when the scanner does not take it.
std::size_t reference(const char* p, const char* end, std::string& out) {
  // Only a ';' within twelve bytes of the '&' closes a reference taken here; a longer one returns
  // 0 and the caller gives up.
  const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(end - p)));
  if (semi == nullptr || semi - p > 12) return 0;
  const std::string_view name(p + 1, static_cast<std::size_t>(semi - p - 1));
  // The length runs from '&' through ';'. Example: "&amp;" is 5 bytes and appends '&'.
  const std::size_t length = static_cast<std::size_t>(semi - p) + 1;
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, c] : kEntities) {
    if (name == entity) {
      out += c;
      return length;
    }
  }
  // Any other named entity returns 0, as the scanner declares none.
  if (name.size() < 2 || name[0] != '#') return 0;
  // Only a lower-case 'x' marks hex, as XML spells it: in "&#X41;" the 'X' fails as a digit.
  const bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  unsigned code = 0;
  for (const char d : digits) {
    unsigned v = 0;
    if (d >= '0' && d <= '9') v = static_cast<unsigned>(d - '0');
    else if (hex && d >= 'a' && d <= 'f') v = static_cast<unsigned>(d - 'a' + 10);
    else if (hex && d >= 'A' && d <= 'F') v = static_cast<unsigned>(d - 'A' + 10);
    else return 0;
    code = code * (hex ? 16 : 10) + v;
    // Checked after every digit, so code never passes 0x10FFFF * 16 + 15 and cannot wrap.
    if (code > 0x10FFFF) return 0;
  }
  // The characters XML allows: tab, LF, CR and the ranges outside other controls, surrogates,
  // U+FFFE and U+FFFF. Example: "&#0;" and "&#xD800;" return 0, while "&#233;" appends the two
  // bytes of U+00E9.
  const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code < 0xD800) ||
                       (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
  if (!allowed) return 0;
  appendUtf8(out, code);
  return length;
}

// The xml and xmlns namespace URIs, which no declaration may bind.
constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";
constexpr std::size_t kMaxAttributes = 64;
// A construct longer than this waits for expat, which streams it: the scanner holds it whole.
constexpr std::size_t kMaxHeld = 1 << 20;

}  // namespace

// Makes room for n more bytes after the unconsumed data and returns where to write them.
// Unconsumed bytes move to the front and base_ grows by what was dropped, keeping absolute offsets
// right; the move and any resize invalidate pointers into the buffer, such as attribute values
// handed out earlier.
char* XmlScanner::room(std::size_t n) {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    base_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < end_ + n) buffer_.resize(end_ + n);
  return buffer_.data() + end_;
}

bool XmlScanner::scan(std::size_t n, bool last) {
  // n is the count just written at the pointer room returned.
  end_ += n;
  std::size_t at = begin_;
  Step step = Step::Done;
  // The prolog is tried again on each call until it completes, since the first bytes may arrive
  // short.
  if (!prologDone_) {
    step = prolog(at, last);
    if (step == Step::Done) prologDone_ = true;
  }
  while (step == Step::Done && at < end_) step = unit(at, last);
  // Everything before at is consumed; an incomplete unit stays from begin_ to be tried again with
  // more bytes.
  begin_ = at;
  if (step == Step::GiveUp) return false;
  // Example: a text run of more than 1 MiB with no '<' passes kMaxHeld while waiting, so scan
  // returns false rather than keep holding it.
  if (step == Step::More && end_ - begin_ > kMaxHeld) return false;
  // The part ends with its root closed and nothing but white space after it.
  if (last) return step == Step::Done && rootSeen_ && depth_ == 0;
  return true;
}

// The byte order mark and an XML declaration of UTF-8, version 1.0.
XmlScanner::Step XmlScanner::prolog(std::size_t& at, bool last) {
  const char* p = buffer_.data() + at;
  const std::size_t have = end_ - at;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  constexpr std::string_view kDecl = "<?xml";
  // Nine bytes, the BOM, "<?xml" and one more, are needed before deciding, unless no more will
  // come.
  if (have < kBom.size() + kDecl.size() + 1 && !last) return Step::More;
  std::string_view rest(p, have);
  std::size_t skip = 0;
  if (rest.substr(0, kBom.size()) == kBom) skip = kBom.size();
  rest.remove_prefix(skip);
  // Without a declaration, or with "<?xml" followed by something other than white space, only a
  // BOM is skipped; unit then gives up on any '<?'.
  if (rest.substr(0, kDecl.size()) != kDecl || rest.size() <= kDecl.size() ||
      !isSpace(rest[kDecl.size()])) {
    at += skip;
    return Step::Done;
  }
  const std::size_t close = rest.find("?>");
  if (close == std::string_view::npos) return last ? Step::GiveUp : Step::More;
  std::string_view decl = rest.substr(kDecl.size(), close - kDecl.size());
  // version, then encoding and standalone if there, each name="value" after white space.
  const auto pseudo = [&](std::string_view name, std::string_view& value) {
    std::size_t i = 0;
    while (i < decl.size() && isSpace(decl[i])) ++i;
    if (i == 0 || decl.substr(i, name.size()) != name) return false;
    i += name.size();
    while (i < decl.size() && isSpace(decl[i])) ++i;
    if (i >= decl.size() || decl[i] != '=') return false;
    ++i;
    while (i < decl.size() && isSpace(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return false;
    const std::size_t closing = decl.find(decl[i], i + 1);
    if (closing == std::string_view::npos) return false;
    value = decl.substr(i + 1, closing - i - 1);
    decl.remove_prefix(closing + 1);
    return true;
  };
  std::string_view value;
  // A version is required and must be "1.0".
  if (!pseudo("version", value) || value != "1.0") return Step::GiveUp;
  std::string_view before = decl;
  if (pseudo("encoding", value)) {
    // Only UTF-8 is taken, in any case: "utf-8" and "UTF-8" pass, "UTF8" and "latin1" fail.
    if (value.size() != 5 || !equalsIgnoringCase(value, "utf-8")) return Step::GiveUp;
    before = decl;
  } else {
    decl = before;
  }
  if (pseudo("standalone", value)) {
    if (value != "yes" && value != "no") return Step::GiveUp;
  } else {
    decl = before;
  }
  // Only white space may remain before "?>", so pseudo-attributes out of order, or unknown ones,
  // give up.
  for (const char c : decl)
    if (!isSpace(c)) return Step::GiveUp;
  // Consumes the BOM, the declaration and its closing "?>".
  at += skip + close + 2;
  return Step::Done;
}

// Text up to the next tag and the tag: both taken, or neither.
XmlScanner::Step XmlScanner::unit(std::size_t& at, bool last) {
  const char* data = buffer_.data();
  const void* lt = std::memchr(data + at, '<', end_ - at);
  if (lt == nullptr) {
    // Text with no '<' yet may continue in the next bytes.
    if (!last) return Step::More;
    // White space after the root ends the part; anything else is expat's to name.
    for (std::size_t i = at; i < end_; ++i)
      if (!isSpace(data[i]) || depth_ > 0) return Step::GiveUp;
    at = end_;
    return Step::Done;
  }
  const std::size_t tag = static_cast<std::size_t>(static_cast<const char*>(lt) - data);
  // Text is checked before the tag is known to be whole; if the tag comes back More, at stays put
  // and the same text is checked again next call, which is why takeText resets text_ first.
  if (!takeText(at, tag)) return Step::GiveUp;
  if (tag + 1 >= end_) return last ? Step::GiveUp : Step::More;
  std::size_t next = 0;
  Step step = Step::Done;
  const char second = data[tag + 1];
  if (second == '/') step = endTag(tag, next);
  else if (second == '?' || second == '!') step = Step::GiveUp;  // PIs, comments, CDATA, DOCTYPE
  else step = startTag(tag, next);
  // On the last call nothing more can arrive, so an incomplete tag is given up.
  if (step == Step::More && last) return Step::GiveUp;
  if (step != Step::Done) return step;
  at = next;
  return Step::Done;
}

// Checks the text between two tags and, when the handler wants text, leaves it in text_ for the
// next event: a view into the buffer when it needs no change, otherwise decoded into decoded_.
bool XmlScanner::takeText(std::size_t from, std::size_t to) {
  text_ = {};
  if (from == to) return true;
  const char* p = buffer_.data() + from;
  const char* end = buffer_.data() + to;
  // Outside the root only white space may appear.
  if (depth_ == 0) {
    for (; p < end; ++p)
      if (!isSpace(*p)) return false;
    return true;
  }
  const bool wanted = handler_.wantsText();
  bool plain = true;  // handed on as it stands
  bool returns = false;
  for (const char* q = p; q < end;) {
    // Eight plain bytes are passed at once; otherwise one byte is classed.
    if (end - q >= 8 && plainWord(q)) {
      q += 8;
      continue;
    }
    switch (kClass[static_cast<unsigned char>(*q)]) {
      case Plain: ++q; break;
      case Bracket:
        // "]]>" may not appear in character data.
        if (end - q >= 3 && q[1] == ']' && q[2] == '>') return false;
        ++q;
        break;
      case Amp: plain = false; ++q; break;
      case Return: plain = false; returns = true; ++q; break;
      case Bad: return false;
      case High: {
        const std::size_t n = utf8Length(reinterpret_cast<const unsigned char*>(q),
                                         reinterpret_cast<const unsigned char*>(end));
        if (n == 0) return false;
        q += n;
        break;
      }
    }
  }
  // With no reference and no CR the bytes are the text as they stand.
  if (plain) {
    if (wanted) text_ = std::string_view(p, static_cast<std::size_t>(end - p));
    return true;
  }
  if (!wanted) {
    // Unwanted text (a formula the writer copies) is only checked: each reference taken.
    for (const char* amp = p; (amp = static_cast<const char*>(
                                   std::memchr(amp, '&', static_cast<std::size_t>(end - amp))));) {
      reference_.clear();
      const std::size_t n = reference(amp, end, reference_);
      if (n == 0) return false;
      amp += n;
    }
    return true;
  }
  // References resolved, and line ends as XML reads them: CR LF and CR alone are LF.
  decoded_.clear();
  while (p < end) {
    const char c = *p;
    if (c == '&') {
      const std::size_t n = reference(p, end, decoded_);
      if (n == 0) return false;
      p += n;
    } else if (c == '\r') {
      decoded_ += '\n';
      p += (end - p >= 2 && p[1] == '\n') ? 2 : 1;
    } else {
      const char* stop = p + 1;
      // Copies the longest stretch with no '&', and no CR when the text has any; memchr suffices
      // when it has none. Example: "a\r\nb" gives "a\nb", "x &lt; y" gives "x < y".
      if (returns) {
        while (stop < end && *stop != '&' && *stop != '\r') ++stop;
      } else if (const void* amp = std::memchr(stop, '&', static_cast<std::size_t>(end - stop))) {
        stop = static_cast<const char*>(amp);
      } else {
        stop = end;
      }
      decoded_.append(p, stop);
      p = stop;
    }
  }
  if (wanted) text_ = decoded_;
  return true;
}

// "xml" is always bound; other prefixes resolve to the nearest declaration still in scope,
// searched from the innermost so inner ones shadow outer ones.
bool XmlScanner::bound(std::string_view prefix, XmlNs& ns, std::string_view& uri) const {
  if (prefix == "xml") {
    ns = XmlNs::Other;
    uri = kXmlUri;
    return true;
  }
  for (std::size_t i = bindings_.size(); i-- > 0;) {
    if (bindings_[i].prefix == prefix) {
      ns = bindings_[i].ns;
      uri = bindings_[i].uri;
      return true;
    }
  }
  return false;  // an unbound prefix is expat's to name
}

XmlScanner::Step XmlScanner::startTag(std::size_t at, std::size_t& next) {
  if (rootSeen_ && depth_ == 0) return Step::GiveUp;  // a second root
  char* data = buffer_.data();
  std::size_t i = at + 1;
  // A name: ASCII, with at most one colon between its prefix and its local part.
  const auto name = [&](std::size_t& colon) {
    const std::size_t from = i;
    colon = 0;
    if (i >= end_ || !isNameStart(data[i])) return false;
    while (i < end_) {
      const char c = data[i];
      if (isXmlNameChar(c)) {
        ++i;
      } else if (c == ':' && colon == 0 && (i + 1 >= end_ || isNameStart(data[i + 1]))) {
        if (i + 1 >= end_) {
          i = end_;
          return false;
        }
        colon = i - from;
        i += 2;
      } else {
        break;
      }
    }
    // The name holds only if the byte after it is held, ASCII and not a colon: a non-ASCII
    // character or a second colon gives up, and a name reaching end_ returns false with i at end_.
    return i < end_ && static_cast<unsigned char>(data[i]) < 0x80 && data[i] != ':';
  };
  // A false from name at the end of the held bytes waits for more; anywhere else it gives up.
  const auto more = [&] { return i >= end_ ? Step::More : Step::GiveUp; };
  std::size_t elementColon = 0;
  if (!name(elementColon)) return more();
  const std::size_t nameEnd = i;
  raw_.clear();
  bool empty = false;
  for (;;) {
    const std::size_t before = i;
    while (i < end_ && isSpace(data[i])) ++i;
    if (i >= end_) return Step::More;
    if (data[i] == '>') break;
    if (data[i] == '/') {
      if (i + 1 >= end_) return Step::More;
      if (data[i + 1] != '>') return Step::GiveUp;
      empty = true;
      ++i;
      break;
    }
    // Attributes must be set off by white space from the name and from each other, and at most 64
    // are taken.
    if (i == before || raw_.size() == kMaxAttributes) return Step::GiveUp;
    RawAttribute& a = raw_.emplace_back();
    a.name = i;
    // decode marks a value with references, tab, LF or CR, which decodeValue rewrites; other
    // values are used as written.
    a.decode = false;
    if (!name(a.colon)) return more();
    a.nameSize = i - a.name;
    while (i < end_ && isSpace(data[i])) ++i;
    if (i >= end_) return Step::More;
    if (data[i++] != '=') return Step::GiveUp;
    while (i < end_ && isSpace(data[i])) ++i;
    if (i >= end_) return Step::More;
    const char quote = data[i];
    if (quote != '"' && quote != '\'') return Step::GiveUp;
    a.value = ++i;
    // The value ends at the next matching quote; the other quote may stand inside it.
    const void* close = std::memchr(data + i, quote, end_ - i);
    if (close == nullptr) return Step::More;
    a.valueEnd = static_cast<std::size_t>(static_cast<const char*>(close) - data);
    for (std::size_t k = a.value; k < a.valueEnd;) {
      const auto c = static_cast<unsigned char>(data[k]);
      if (c >= 0x80) {
        const std::size_t n = utf8Length(reinterpret_cast<const unsigned char*>(data + k),
                                         reinterpret_cast<const unsigned char*>(data + a.valueEnd));
        if (n == 0) return Step::GiveUp;
        k += n;
      } else if (c == '&') {
        reference_.clear();
        const std::size_t n = reference(data + k, data + a.valueEnd, reference_);
        if (n == 0) return Step::GiveUp;
        a.decode = true;
        k += n;
      } else if (c == '\t' || c == '\n' || c == '\r') {
        a.decode = true;
        ++k;
      } else if (c < 0x20 || c == '<') {
        return Step::GiveUp;
      } else {
        ++k;
      }
    }
    i = a.valueEnd + 1;
  }
  const std::size_t tagEnd = i + 1;
  const auto text = [&](std::size_t from, std::size_t size) {
    return std::string_view(data + from, size);
  };

  // The tag is whole: its namespace declarations first, then its names.
  const std::size_t bindingsBefore = bindings_.size();
  // Every give-up from here on drops the bindings this tag pushed, so the scope is as it was
  // before the tag.
  const auto undo = [&] {
    bindings_.resize(bindingsBefore);
    return Step::GiveUp;
  };
  // Declarations apply to the tag's own name and attributes, so all are read before any name is
  // resolved.
  XmlNs defaultNs = defaultNs_;
  for (std::size_t k = 0; k < raw_.size(); ++k) {
    const RawAttribute& a = raw_[k];
    const std::string_view full = text(a.name, a.nameSize);
    // The same raw name twice gives up; the check is quadratic but over at most 64 attributes.
    for (std::size_t j = 0; j < k; ++j)
      if (full == text(raw_[j].name, raw_[j].nameSize)) return undo();
    const std::string_view prefix = a.colon != 0 ? full.substr(0, a.colon) : full;
    if (prefix != "xmlns") continue;
    const std::string_view uri = text(a.value, a.valueEnd - a.value);
    // A declaration with references or white space to normalize gives up rather than being
    // decoded; binding to the xml or xmlns URI is not allowed.
    if (a.decode || uri == kXmlUri || uri == kXmlnsUri) return undo();
    if (a.colon == 0) {
      // xmlns="" undeclares the default namespace.
      defaultNs = uri.empty() ? XmlNs::None : knownNamespace(uri);
      continue;
    }
    const std::string_view declared = full.substr(a.colon + 1);
    // A prefix cannot be undeclared with an empty URI, and xml or xmlns cannot be declared.
    if (uri.empty() || declared == "xml" || declared == "xmlns") return undo();
    bindings_.push_back({std::string(declared), std::string(uri), knownNamespace(uri)});
  }
  const std::string_view qualified = text(at + 1, nameEnd - at - 1);
  XmlName elementName{defaultNs, qualified};
  if (elementColon != 0) {
    const std::string_view prefix = qualified.substr(0, elementColon);
    std::string_view uri;
    // The xml prefix may not name an element.
    if (prefix == "xml" || !bound(prefix, elementName.ns, uri)) return undo();
    elementName.local = qualified.substr(elementColon + 1);
  }
  attributes_.clear();
  uris_.clear();
  // Unprefixed attributes take no namespace, not even the default one, and namespace declarations
  // are dropped from what the handler sees.
  for (const RawAttribute& a : raw_) {
    const std::string_view full = text(a.name, a.nameSize);
    XmlAttribute& out = attributes_.emplace_back();
    out.name.local = full;
    out.value = data + a.value;
    if (a.colon == 0) {
      if (full == "xmlns") attributes_.pop_back();
      continue;
    }
    const std::string_view prefix = full.substr(0, a.colon);
    if (prefix == "xmlns") {
      attributes_.pop_back();
      continue;
    }
    std::string_view uri;
    if (!bound(prefix, out.name.ns, uri)) return undo();
    out.name.local = full.substr(a.colon + 1);
    // One name twice through two prefixes of one namespace.
    for (std::size_t j = 0; j < uris_.size(); ++j)
      if (uris_[j].second == uri && attributes_[uris_[j].first].name.local == out.name.local)
        return undo();
    // uris_ pairs each prefixed attribute's index with its URI for the check above.
    uris_.emplace_back(attributes_.size() - 1, uri);
  }
  // Values become NUL-terminated only now, after every check has passed, since writing over
  // closing quotes would spoil a tag that is given up. Example: value="a&amp;b" becomes a&b
  // followed by a NUL.
  for (const RawAttribute& a : raw_) {
    if (a.decode) decodeValue(a);
    else data[a.valueEnd] = '\0';
  }

  // levels_ is never shrunk, so each depth reuses its entry and the storage of its name.
  if (depth_ == levels_.size()) levels_.emplace_back();
  Level& level = levels_[depth_++];
  level.name.assign(qualified);
  level.ns = elementName.ns;
  // local is the offset of the local part in the qualified name: 0 without a prefix, just past the
  // colon with one.
  level.local = elementColon != 0 ? elementColon + 1 : 0;
  level.bindings = bindingsBefore;
  level.outerDefault = defaultNs_;
  defaultNs_ = defaultNs;
  rootSeen_ = true;
  emitStart(at, tagEnd - at, elementName);
  if (empty) emitEnd(tagEnd, 0);  // where expat puts it: just after the tag
  next = tagEnd;
  return Step::Done;
}

// A value's references resolved and its white space made spaces (CR LF one), as XML reads it,
// where it stands: never longer than as written.
void XmlScanner::decodeValue(const RawAttribute& a) {
  char* data = buffer_.data();
  std::size_t out = a.value;
  for (std::size_t k = a.value; k < a.valueEnd;) {
    const char c = data[k];
    if (c == '&') {
      reference_.clear();
      // reference cannot return 0 here: startTag already checked every reference in the value.
      k += reference(data + k, data + a.valueEnd, reference_);
      std::memcpy(data + out, reference_.data(), reference_.size());
      out += reference_.size();
    } else if (c == '\t' || c == '\n' || c == '\r') {
      // Tab, LF and CR each become a space, CR LF counting as one: "a\r\nb" becomes "a b".
      data[out++] = ' ';
      k += (c == '\r' && k + 1 < a.valueEnd && data[k + 1] == '\n') ? 2 : 1;
    } else {
      data[out++] = data[k++];
    }
  }
  // The output is never longer than the input, so the NUL lands within the value or on its closing
  // quote.
  data[out] = '\0';
}

XmlScanner::Step XmlScanner::endTag(std::size_t at, std::size_t& next) {
  if (depth_ == 0) return Step::GiveUp;
  const char* data = buffer_.data();
  const std::string& open = levels_[depth_ - 1].name;
  std::size_t i = at + 2;
  // The whole open name and one more byte must be held before comparing.
  if (end_ - i < open.size() + 1) return Step::More;
  // The end tag must repeat the start tag's qualified name byte for byte, prefix included;
  // "</rowx>" for an open row then fails at the 'x' below.
  if (std::memcmp(data + i, open.data(), open.size()) != 0) return Step::GiveUp;
  i += open.size();
  while (i < end_ && isSpace(data[i])) ++i;
  if (i >= end_) return Step::More;
  if (data[i] != '>') return Step::GiveUp;
  next = i + 1;
  emitEnd(at, next - at);
  return Step::Done;
}

// Hands over the pending text before the start event; handler_.scanned_ points at span_ so the
// handler can read where the event lies during the call.
void XmlScanner::emitStart(std::size_t at, std::size_t size, const XmlName& name) {
  if (!text_.empty()) handler_.text(text_);
  text_ = {};
  span_ = {offsetOf(at), size};
  handler_.scanned_ = &span_;
  ++events_;
  handler_.start(name, XmlAttributes(attributes_.data(), attributes_.size()));
}

void XmlScanner::emitEnd(std::size_t at, std::size_t size) {
  // The text before </x>; after <x/> there is none.
  if (size != 0 && !text_.empty()) handler_.text(text_);
  text_ = {};
  // The element's bindings and default namespace stay in force through handler_.end and are
  // unwound only after it.
  Level& level = levels_[--depth_];
  const XmlName name{level.ns, std::string_view(level.name).substr(level.local)};
  span_ = {offsetOf(at), size};
  handler_.scanned_ = &span_;
  ++events_;
  handler_.end(name);
  bindings_.resize(level.bindings);
  defaultNs_ = level.outerDefault;
}

}  // namespace host

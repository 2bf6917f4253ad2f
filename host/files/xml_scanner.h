// A quick reader for the XML a workbook's parts are made of (plain UTF-8 elements, attributes,
// text and the five entities, as every sheet is written), handing a handler the very events expat
// would. It takes nothing on trust: anything else, well-formed or not (a comment, a CDATA section,
// another encoding, a mistake), it leaves to expat, which reads the part again from its start and
// hands on only what the scanner had not. Expat alone names what is malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/files/package_reader.h"

namespace host {

// The namespace of a URI, as the readers tell them apart.
XmlNs knownNamespace(std::string_view uri);

class XmlScanner {
 public:
  explicit XmlScanner(XmlHandler& handler) : handler_(handler) {}
  XmlScanner(const XmlScanner&) = delete;
  XmlScanner& operator=(const XmlScanner&) = delete;

  // Room for the next `n` bytes of the part, valid until scan().
  char* room(std::size_t n);
  // Reads the `n` bytes just put in room() (the last of the part when `last`). False: the scanner
  // gives up, having handed on every event before the point it could not read and none after.
  bool scan(std::size_t n, bool last);
  // Start and end events handed on so far.
  std::uint64_t events() const { return events_; }

 private:
  enum class Step : std::uint8_t { Done, More, GiveUp };
  struct Level {
    std::string name;  // as the tag writes it, prefix and all
    XmlNs ns = XmlNs::None;
    std::size_t local = 0;  // where its local part starts in `name`
    std::size_t bindings = 0;
    XmlNs outerDefault = XmlNs::None;  // the default namespace around it
  };
  struct Binding {
    std::string prefix;
    std::string uri;
    XmlNs ns = XmlNs::None;
  };
  struct RawAttribute {
    std::size_t name = 0;  // offsets into the buffer
    std::size_t nameSize = 0;
    std::size_t colon = 0;  // within the name; 0: none
    std::size_t value = 0;
    std::size_t valueEnd = 0;
    bool decode = false;  // references or white space to undo
  };

  Step prolog(std::size_t& at, bool last);
  Step unit(std::size_t& at, bool last);
  Step startTag(std::size_t at, std::size_t& next);
  Step endTag(std::size_t at, std::size_t& next);
  // The text before a tag: checked, and ready to hand on in text_.
  bool takeText(std::size_t from, std::size_t to);
  void decodeValue(const RawAttribute& a);
  // The namespace a prefix stands for here; false when none.
  bool bound(std::string_view prefix, XmlNs& ns, std::string_view& uri) const;
  void emitStart(std::size_t at, std::size_t size, const XmlName& name);
  void emitEnd(std::size_t at, std::size_t size);
  std::uint64_t offsetOf(std::size_t at) const { return base_ + at; }

  XmlHandler& handler_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // the first byte not yet read
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;  // the part's offset of buffer_[0]
  std::uint64_t events_ = 0;
  bool prologDone_ = false;
  bool rootSeen_ = false;
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
  std::vector<Binding> bindings_;  // prefixes declared in the open elements
  XmlNs defaultNs_ = XmlNs::None;
  std::vector<RawAttribute> raw_;
  std::vector<XmlAttribute> attributes_;
  // The prefixed ones among them (their index) with their namespace URIs.
  std::vector<std::pair<std::size_t, std::string_view>> uris_;
  // The text before the tag being read, decoded when it had to be.
  std::string decoded_;
  std::string reference_;  // one in an attribute's value
  std::string_view text_;
  XmlHandler::Span span_;  // the event's, while it is handled
};

}  // namespace host

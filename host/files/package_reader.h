// Reading a zip package (xlsx, ods) part by part: each XML part is inflated in chunks straight into
// a streaming parser (the quick scanner of xml_scanner.h, expat where it stops), so no part is
// ever held whole. Every failure is an InputError naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// The namespaces the readers look at; every other one is Other.
enum class XmlNs : std::uint8_t {
  None,
  Main,           // spreadsheetml (transitional or strict)
  Relationships,  // officeDocument relationships (r:id)
  Package,        // package relationships, content types
  Office,
  Table,
  Text,
  Style,
  Number,
  Fo,
  Draw,
  Manifest,
  Other
};

struct XmlName {
  XmlNs ns = XmlNs::None;
  std::string_view local;
  bool is(XmlNs n, std::string_view l) const { return ns == n && local == l; }
};

struct XmlAttribute {
  XmlName name;
  const char* value;
};

// The attributes of one element, namespace declarations left out, in the order the tag writes
// them.
class XmlAttributes {
 public:
  XmlAttributes(const XmlAttribute* items, std::size_t count) : items_(items), count_(count) {}
  // The attribute's value, or nullptr.
  const char* find(XmlNs ns, std::string_view local) const {
    for (std::size_t i = 0; i < count_; ++i)
      if (items_[i].name.is(ns, local)) return items_[i].value;
    return nullptr;
  }
  std::size_t size() const { return count_; }
  XmlName nameAt(std::size_t i) const { return items_[i].name; }
  const char* valueAt(std::size_t i) const { return items_[i].value; }

 private:
  const XmlAttribute* items_;
  std::size_t count_;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(const XmlName& name, const XmlAttributes& attributes) = 0;
  virtual void end(const XmlName& name) = 0;
  // Character data in pieces; called only while wantsText() says so, which keeps markup-only
  // stretches free of work.
  virtual void text(std::string_view piece) = 0;
  virtual bool wantsText() const = 0;
  // The part's bytes as they are inflated, each piece before the parser reads it: for a handler
  // that copies the part and changes spans of it.
  virtual void bytes(std::string_view /*piece*/) {}

 protected:
  // Where the event being handled lies in the part: its first byte and its length in bytes (0
  // for the end of an element written <x/>).
  struct Span {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return offset + length; }
  };
  Span eventSpan() const;

 private:
  friend class Package;
  friend class XmlScanner;
  void* parser_ = nullptr;          // while expat runs
  const Span* scanned_ = nullptr;  // while the scanner runs: the event's own
};

class PackageWriter;

class Package {
 public:
  // Opens the archive; throws InputError when it is not a readable zip.
  explicit Package(const std::string& path);
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  const std::string& path() const { return path_; }
  // Part names without a leading '/', compared as zip names are in these packages: ignoring case.
  bool has(const std::string& part);
  // Streams the part through `handler`. Throws InputError for a missing, encrypted, oversized or
  // damaged part and for malformed XML (naming part and line). Exceptions thrown by the handler
  // leave the parse and reach the caller unchanged.
  void parse(const std::string& part, XmlHandler& handler);
  // Every part's name, in the archive's order; throws InputError for a name met twice.
  std::vector<std::string> parts();
  // Copies the part as it is stored (compressed bytes, checksum, sizes, date, attributes) into
  // `to`, without inflating it.
  void copyPart(const std::string& part, PackageWriter& to);

  // A part may not inflate past this.
  static constexpr std::uint64_t kMaxPartBytes = 1ull << 30;

 private:
  std::string path_;
  struct Archive;
  std::unique_ptr<Archive> archive_;
};

// What one book's cells may hold in memory: sheets naming one part, shared strings repeated across
// cells, and repeated ods cells would otherwise turn a small file into any amount of memory.
class HeldBudget {
 public:
  explicit HeldBudget(std::string path) : path_(std::move(path)) {}
  // Counts a cell and its text; throws InputError past the bound.
  void spend(std::size_t textBytes);

  static constexpr std::uint64_t kMaxHeldBytes = 1ull << 30;

 private:
  std::string path_;
  std::uint64_t held_ = 0;
};

// Where a relationship's Target points from `sourcePart`: absolute targets ("/xl/x.xml") as they
// are, relative ones from the source's folder, "." and ".." segments resolved.
std::string resolvePartTarget(std::string_view sourcePart, std::string_view target);

}  // namespace host

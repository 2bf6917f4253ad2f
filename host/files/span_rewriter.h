// A part copied byte for byte while it is parsed, with chosen spans changed: nothing of it is
// written anew but what a rewriter replaces. A rewriter holds the bytes back from where an
// undecided stretch begins (a cell, a row) until it has decided what to put there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/package_reader.h"
#include "host/files/package_writer.h"

namespace host {

class SpanRewriter : public XmlHandler {
 public:
  explicit SpanRewriter(PackageWriter& to) : to_(to) {}

  void start(const XmlName& name, const XmlAttributes& attributes) final {
    const Span span = eventSpan();
    reported_ = span.end();
    startAt(name, attributes, span);
  }
  void end(const XmlName& name) final {
    const Span span = eventSpan();
    if (span.end() > reported_) reported_ = span.end();
    endAt(name, span);
  }
  // Expat reports an element only once it has its whole tag, which may lie partly in a piece
  // already handed over: only what lies before the end of the last event is safe to write.
  void bytes(std::string_view piece) final {
    copyUpTo(held_ ? *held_ : reported_);
    pending_.erase(0, static_cast<std::size_t>(copied_ - base_));
    base_ = copied_;
    pending_.append(piece);
  }
  void text(std::string_view) override {}
  bool wantsText() const override { return false; }

  // The bytes after the last event, once the part is parsed.
  void finish() { copyUpTo(base_ + pending_.size()); }

 protected:
  // The events with where they lie in the part.
  virtual void startAt(const XmlName& name, const XmlAttributes& attributes, const Span& span) = 0;
  virtual void endAt(const XmlName& name, const Span& span) = 0;

  // Nothing from `from` on is written until release().
  void hold(std::uint64_t from) { held_ = from; }
  void release() { held_.reset(); }
  // Bytes read and not yet written: from the held point on.
  std::string_view at(std::uint64_t from, std::uint64_t to) const {
    return std::string_view(pending_).substr(static_cast<std::size_t>(from - base_),
                                             static_cast<std::size_t>(to - from));
  }
  // Writes what lies before `from` as it is, then `with` in place of [from, to).
  void replace(std::uint64_t from, std::uint64_t to, std::string_view with) {
    copyUpTo(from);
    to_.write(with);
    copied_ = to;
  }

 private:
  void copyUpTo(std::uint64_t end) {
    if (end <= copied_) return;
    to_.write(at(copied_, end));
    copied_ = end;
  }

  PackageWriter& to_;
  std::string pending_;      // the part's bytes from base_ on
  std::uint64_t base_ = 0;
  std::uint64_t copied_ = 0;    // written up to here
  std::uint64_t reported_ = 0;  // the end of the last event
  std::optional<std::uint64_t> held_;
};

// One attribute as a start tag writes it, by offsets into the tag.
struct RawAttribute {
  std::size_t from = 0;  // its leading white space
  std::size_t nameFrom = 0;
  std::size_t nameTo = 0;
  std::size_t valueFrom = 0;  // within the quotes
  std::size_t valueTo = 0;
  std::size_t to = 0;  // past the closing quote
};

struct RawTag {
  std::string_view name;
  std::vector<RawAttribute> attributes;  // namespace declarations left out, as expat does
  std::size_t attributesEnd = 0;         // where another attribute would go
  bool empty = false;                    // <x/>
};

// The parts of a start tag that expat has already found well-formed.
RawTag rawTag(std::string_view tag);

}  // namespace host

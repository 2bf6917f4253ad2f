/*
 * Opens a zip-based workbook package and hands out its parts in three ways: listed by name, copied
 * still compressed into a PackageWriter, or parsed as XML into an XmlHandler. Parsing inflates a
 * part with isa-l inside PartInflater, which checks every byte against the archive's CRC and size.
 * A fast XmlScanner pass runs first, with a Worker inflating the next piece while the current one
 * is scanned. If the scanner gives up, the part is inflated again from its start and expat
 * finishes it, with ParseState dropping the start and end events already delivered and holding any
 * handler exception until the parse stops. Lookups move minizip's single current entry, so each
 * reading method locates its part again first.
 */
#include "host/files/package_reader.h"

#include <expat.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "host/core/book_data.h"
#include "host/core/errors.h"
#include "host/files/package_writer.h"
#include "host/files/worker.h"
#include "host/files/xml_scanner.h"

namespace host {

namespace {

// Names arrive from expat as "uri\x01local".
constexpr char kSeparator = '\x01';

// Pairs a namespace URI with the XmlNs that splitName reports for it.
struct KnownNs {
  std::string_view uri;
  XmlNs ns;
};

// Strict and transitional spreadsheet URIs map to the same XmlNs, so handlers see one namespace
// whichever form a workbook uses; a URI not listed becomes XmlNs::Other.
constexpr std::array<KnownNs, 13> kKnownNs{{
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", XmlNs::Main},
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", XmlNs::Main},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", XmlNs::Relationships},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", XmlNs::Relationships},
    {"http://schemas.openxmlformats.org/package/2006/relationships", XmlNs::Package},
    {"urn:oasis:names:tc:opendocument:xmlns:office:1.0", XmlNs::Office},
    {"urn:oasis:names:tc:opendocument:xmlns:table:1.0", XmlNs::Table},
    {"urn:oasis:names:tc:opendocument:xmlns:text:1.0", XmlNs::Text},
    {"urn:oasis:names:tc:opendocument:xmlns:style:1.0", XmlNs::Style},
    {"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0", XmlNs::Number},
    {"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0", XmlNs::Fo},
    {"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0", XmlNs::Draw},
    {"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0", XmlNs::Manifest},
}};

// Splits at the first separator, so "uri\x01local" gives the URI's XmlNs and the local part after
// it; a name with no separator has no namespace and yields XmlNs::None with the whole name.
XmlName splitName(const char* raw) {
  const char* sep = std::strchr(raw, kSeparator);
  if (sep == nullptr) return {XmlNs::None, raw};
  return {knownNamespace(std::string_view(raw, static_cast<std::size_t>(sep - raw))), sep + 1};
}

// The open part's bytes, inflated here from the archive's raw ones: this inflate is about twice
// zlib's, and the checksum many times. Every byte is checked as zlib's path would check it.
class PartInflater {
 public:
  // info is kept by reference, so the caller's unz_file_info64 must outlive the inflater; open()
  // reads whatever entry is current, so the part must already be located.
  PartInflater(unzFile zip, const unz_file_info64& info, std::string where)
      : zip_(zip), info_(info), where_(std::move(where)) {}

  // Opens the part (again) from its start.
  void open() {
    // Reopening closes the earlier read first; open_ is cleared before the attempt so a failed
    // open leaves nothing for the destructor to close.
    if (open_) unzCloseCurrentFile(zip_);
    open_ = false;
    int method = 0;
    int level = 0;
    // The last argument 1 opens the entry raw, so minizip hands back the undecoded bytes and
    // inflating happens below; only stored (0) and deflate (8) are accepted.
    if (unzOpenCurrentFile2(zip_, &method, &level, 1) != UNZ_OK || (method != 0 && method != 8))
      throw InputError(where_ + ": the zip archive is damaged (or uses an unknown compression)");
    open_ = true;
    deflated_ = method == 8;
    if (deflated_) {
      // The inflate state is allocated once and reinitialised on each reopen, so the expat pass in
      // Package::parse reuses it.
      if (!state_) state_ = std::make_unique<inflate_state>();
      isal_inflate_init(state_.get());
      // Raw deflate with no wrapper: the CRC-32 is computed separately in read over the output
      // bytes.
      state_->crc_flag = ISAL_DEFLATE;
    }
    // A reopen restarts the checksum and count, so the final check in read covers the part from
    // its start.
    crc_ = 0;
    total_ = 0;
    finished_ = false;
  }
  ~PartInflater() {
    if (open_) unzCloseCurrentFile(zip_);
  }
  PartInflater(const PartInflater&) = delete;
  PartInflater& operator=(const PartInflater&) = delete;

  // Up to `n` bytes of the part into `into`; 0 once it is all read and checked.
  std::size_t read(char* into, std::size_t n) {
    // Stored parts come straight from minizip; deflated ones fill `into` until it is full or the
    // final block is done, refilling input_ whenever it runs dry. Callers pass n above 0, since a
    // 0-byte result is what triggers the end-of-part check.
    std::size_t got = 0;
    if (!deflated_) {
      const int raw = unzReadCurrentFile(zip_, into, static_cast<unsigned>(n));
      if (raw < 0) throw InputError(where_ + ": the zip archive is damaged (corrupt data)");
      got = static_cast<std::size_t>(raw);
    } else {
      state_->next_out = reinterpret_cast<std::uint8_t*>(into);
      state_->avail_out = static_cast<std::uint32_t>(n);
      while (state_->avail_out > 0 && !finished_) {
        if (state_->avail_in == 0) {
          const int raw = unzReadCurrentFile(zip_, input_.data(), static_cast<unsigned>(input_.size()));
          // Running out of raw bytes before the final block means a truncated entry, so 0 is an
          // error here, not an end.
          if (raw <= 0) throw InputError(where_ + ": the zip archive is damaged (corrupt data)");
          state_->next_in = reinterpret_cast<std::uint8_t*>(input_.data());
          state_->avail_in = static_cast<std::uint32_t>(raw);
        }
        const std::uint32_t inBefore = state_->avail_in;
        const std::uint32_t outBefore = state_->avail_out;
        // A stream that neither takes nor gives is as damaged as one refused: no endless loop.
        if (isal_inflate(state_.get()) < 0 ||
            (state_->avail_in == inBefore && state_->avail_out == outBefore &&
             state_->block_state != ISAL_BLOCK_FINISH))
          throw InputError(where_ + ": the zip archive is damaged (corrupt data)");
        // Once finished, later calls skip the loop and return 0, which sets off the checksum
        // comparison below.
        finished_ = state_->block_state == ISAL_BLOCK_FINISH;
      }
      got = n - state_->avail_out;
    }
    // crc32_gzip_refl is the zip/gzip CRC-32, fed cumulatively over every output byte.
    crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const std::uint8_t*>(into), got);
    total_ += got;
    // The declared size may lie; the bytes themselves are counted.
    if (total_ > Package::kMaxPartBytes) throw InputError(where_ + " inflates past 1 GB; refused");
    // Only at the end, when a read yields nothing, are the computed CRC and count held against the
    // central directory's; a part declaring 1000 bytes that inflates to 998 is refused here even
    // if its stream ended cleanly.
    if (got == 0 && (crc_ != info_.crc || total_ != info_.uncompressed_size))
      throw InputError(where_ + ": the zip archive is damaged (checksum mismatch)");
    return got;
  }

 private:
  unzFile zip_;
  const unz_file_info64& info_;
  std::string where_;
  bool open_ = false;
  bool deflated_ = false;
  bool finished_ = false;
  // Made only when a deflated part is opened.
  std::unique_ptr<inflate_state> state_;
  // Raw compressed input awaiting inflation, refilled 64 KiB at a time.
  std::vector<char> input_ = std::vector<char>(64 * 1024);
  std::uint32_t crc_ = 0;
  // Output bytes so far, held against Package::kMaxPartBytes on each read and against the declared
  // size at the end.
  std::uint64_t total_ = 0;
};

// Lets Parser free the expat parser on every exit from Package::parse, throws included.
struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// What the expat callbacks share; a handler's exception waits here while the parse stops.
struct ParseState {
  // Kept so a callback can stop the parse.
  XML_Parser parser;
  XmlHandler* handler;
  // The exception a handler threw; Package::parse rethrows it after XML_Parse returns.
  std::exception_ptr failure;
  // Set by onDoctype; reported after a handler failure and any archive damage.
  bool doctype = false;
  // After the scanner gave up: the events it handed on already, met again and passed over.
  std::uint64_t skip = 0;
  // Reused for every start tag; the XmlAttributes handed on point into it, so they hold only until
  // the next start tag.
  std::vector<XmlAttribute> attributes;
};

// A non-resumable stop makes the pending XML_Parse return an error, which Package::parse sorts out
// by checking failure first.
void stopWith(ParseState& state, std::exception_ptr e) {
  state.failure = std::move(e);
  XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& state = *static_cast<ParseState*>(data);
  // Only start and end events count toward skip; text met while skipping is dropped by onText
  // without counting.
  if (state.skip > 0) {
    --state.skip;
    return;
  }
  try {
    state.attributes.clear();
    // expat's attribute array alternates name and value and ends with a null name.
    for (const XML_Char** a = attributes; *a != nullptr; a += 2)
      state.attributes.push_back({splitName(a[0]), a[1]});
    state.handler->start(splitName(name),
                         XmlAttributes(state.attributes.data(), state.attributes.size()));
  } catch (...) {
    // Exceptions must not cross expat's C frames, so each one is caught and stored.
    stopWith(state, std::current_exception());
  }
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  auto& state = *static_cast<ParseState*>(data);
  if (state.skip > 0) {
    --state.skip;
    return;
  }
  try {
    state.handler->end(splitName(name));
  } catch (...) {
    stopWith(state, std::current_exception());
  }
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  auto& state = *static_cast<ParseState*>(data);
  if (state.skip > 0 || !state.handler->wantsText()) return;
  try {
    state.handler->text(std::string_view(text, static_cast<std::size_t>(length)));
  } catch (...) {
    stopWith(state, std::current_exception());
  }
}

// Workbook parts never carry a document type; refusing it keeps entity expansion out entirely.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  // Fires as a declaration starts and stops the parse there.
  auto& state = *static_cast<ParseState*>(data);
  state.doctype = true;
  XML_StopParser(state.parser, XML_FALSE);
}

// The constructor refuses files that begin with these four bytes as password-protected or legacy
// binary workbooks.
constexpr unsigned char kCompoundFileMagic[4] = {0xD0, 0xCF, 0x11, 0xE0};

}  // namespace

// During the scanner pass the span comes from scanned_; during the expat pass it is expat's offset
// and length of the current event, counted from the part's start since expat reads it again from
// byte 0.
XmlHandler::Span XmlHandler::eventSpan() const {
  if (scanned_ != nullptr) return *scanned_;
  const auto parser = static_cast<XML_Parser>(parser_);
  return {static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)),
          static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser))};
}

// Linear search over the 13 entries with an exact, case-sensitive match.
XmlNs knownNamespace(std::string_view uri) {
  for (const auto& k : kKnownNs)
    if (k.uri == uri) return k.ns;
  return XmlNs::Other;
}

struct Package::Archive {
  // Owns the minizip handle and closes it when the Package goes.
  unzFile zip = nullptr;
  ~Archive() {
    if (zip != nullptr) unzClose(zip);
  }
};

// The first four bytes are read before minizip sees the file so the error can name what it is:
// compound-file magic means a protected or legacy workbook, "PK" with a failed open means a
// damaged zip, anything else no zip. A file under 4 bytes never matches the magic.
Package::Package(const std::string& path) : path_(path), archive_(std::make_unique<Archive>()) {
  unsigned char magic[4] = {};
  std::size_t got = 0;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    got = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
  } else {
    throw InputError(path + ": cannot read the file");
  }
  if (got == 4 && std::memcmp(magic, kCompoundFileMagic, 4) == 0)
    throw InputError(path + ": a password-protected or legacy binary workbook, not a zip package");
  archive_->zip = unzOpen64(path.c_str());
  if (archive_->zip == nullptr) {
    if (got >= 2 && magic[0] == 'P' && magic[1] == 'K')
      throw InputError(path + ": the zip archive is damaged (truncated or corrupt)");
    throw InputError(path + ": not a workbook package (not a zip archive)");
  }
}

Package::~Package() = default;

bool Package::has(const std::string& part) {
  // Case 2 asks minizip for a case-insensitive match; the found entry also becomes the current
  // one.
  return unzLocateFile(archive_->zip, part.c_str(), 2) == UNZ_OK;
}

void Package::parse(const std::string& part, XmlHandler& handler) {
  unzFile zip = archive_->zip;
  const std::string where = path_ + ": part " + part;
  // Case-insensitive, as in has; copyPart matches case exactly.
  if (unzLocateFile(zip, part.c_str(), 2) != UNZ_OK)
    throw InputError(path_ + ": the part " + part + " is missing");
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    throw InputError(where + ": the zip archive is damaged");
  // Bit 0 of the zip general-purpose flag marks encryption.
  if ((info.flag & 1u) != 0) throw InputError(where + " is encrypted (password-protected)");
  // The declared size gives a cheap early refusal; PartInflater counts the real bytes.
  if (info.uncompressed_size > kMaxPartBytes)
    throw InputError(where + " would inflate past 1 GB; refused");
  PartInflater stream{zip, info, where};
  // However parse exits, the handler is left with neither parser nor scanner attached, so
  // eventSpan never reaches one that is gone.
  struct Attach {
    XmlHandler& handler;
    ~Attach() {
      handler.parser_ = nullptr;
      handler.scanned_ = nullptr;
    }
  } attach{handler};
  constexpr std::size_t kPiece = 64 * 1024;
  // A part of more than one piece is inflated a larger piece ahead, on the worker, while the
  // piece before is scanned: waking a thread costs, so it is woken seldom. The declared size is
  // only a hint: a lie costs time, not correctness.
  const bool overlap = info.uncompressed_size > kPiece;
  // A 200 KiB declared part overlaps, with two 512 KiB slots; a 40 KiB one uses one 64 KiB piece
  // filled inline.
  const std::size_t pieceSize = overlap ? 8 * kPiece : kPiece;
  // Used only by the expat pass, which reads 64 KiB at a time.
  const auto inflate = [&](char* into) { return stream.read(into, kPiece); };

  stream.open();
  std::uint64_t skipEvents = 0;
  std::uint64_t handedBytes = 0;
  {
    XmlScanner scanner(handler);
    std::vector<char> pieces((overlap ? 2 : 1) * pieceSize);
    std::size_t got[2] = {0, 0};
    Worker ahead;  // after what its task uses: done before they go
    const auto inflateInto = [&](std::size_t slot) {
      const auto task = [&, slot] {
        got[slot] = stream.read(pieces.data() + slot * pieceSize, pieceSize);
      };
      if (overlap) ahead.start(task);
      else task();
    };
    std::size_t slot = 0;
    // The first piece is inflated before the loop; the wait makes sure it is in got[0].
    inflateInto(slot);
    ahead.wait();
    for (;;) {
      const std::size_t n = got[slot];
      const std::size_t next = overlap ? 1 - slot : slot;
      // n is 0 only once the part is exhausted, so no further read is started then.
      if (n > 0 && overlap) inflateInto(next);
      // The worker refills this slot on the next round, so the scanner works on its own copy in
      // room it provides.
      char* piece = scanner.room(pieceSize);
      std::memcpy(piece, pieces.data() + slot * pieceSize, n);
      // handedBytes records how far the handler has had raw bytes, so the expat pass hands on only
      // the rest.
      handler.bytes(std::string_view(piece, n));
      handedBytes += n;
      // The second argument marks the final, empty piece; false back means the scanner gave up and
      // expat must finish.
      const bool more = scanner.scan(n, n == 0);
      // Waiting before leaving or reading got[next] keeps the worker from writing into pieces or
      // got after they are read or destroyed.
      ahead.wait();
      if (!more) break;
      // The scanner finished and the empty read already compared CRC and size, so expat is not
      // needed.
      if (n == 0) return;  // checked whole by the inflater
      if (!overlap) inflateInto(next);
      slot = next;
    }
    // The events the scanner already handed on become expat's skip count.
    skipEvents = scanner.events();
    // scanned_ points at the scanner about to be destroyed.
    handler.scanned_ = nullptr;
  }

  // Expat reads the part again from its start, handing on only what the scanner did not.
  stream.open();
  std::uint64_t total = 0;
  // Namespace-aware: names arrive joined by kSeparator, as splitName expects.
  Parser parser(XML_ParserCreateNS(nullptr, kSeparator));
  if (parser == nullptr) throw std::bad_alloc();
  ParseState state{parser.get(), &handler, nullptr, false, skipEvents, {}};
  handler.parser_ = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);

  std::vector<char> buffer(kPiece);
  bool xmlFailed = false;
  for (;;) {
    const std::uint64_t at = total;
    const std::size_t n = inflate(buffer.data());
    total += n;
    if (total > handedBytes) {
      // With handedBytes 100000 and 64 KiB reads, the read at 0..65536 is withheld whole, the one
      // at 65536..131072 skips 34464 bytes and hands on 31072, and later reads go whole.
      const std::size_t seen = at < handedBytes ? static_cast<std::size_t>(handedBytes - at) : 0;
      handler.bytes(std::string_view(buffer.data() + seen, n - seen));
    }
    // n is at most 64 KiB, so the int cast holds; the empty read is passed as final so expat
    // checks the document is complete. A handler exception or doctype stop also lands here as a
    // failed parse.
    if (XML_Parse(parser.get(), buffer.data(), static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      xmlFailed = true;
      break;
    }
    if (n == 0) break;
  }
  // A handler's own exception is reported ahead of any archive or XML error.
  if (state.failure) std::rethrow_exception(state.failure);
  // Draining to the end runs the inflater's checksum check, which throws an archive error before a
  // malformed-XML message is given.
  if (xmlFailed) {
    // Damage in the archive often shows first as broken XML: say which it is.
    while (inflate(buffer.data()) > 0) {
    }
  }
  // Checked before the XML error, since the stop itself made XML_Parse fail.
  if (state.doctype) throw InputError(where + ": a document type declaration is not accepted");
  if (xmlFailed)
    throw InputError(where + ", line " +
                     std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                     ": malformed XML: " + XML_ErrorString(XML_GetErrorCode(parser.get())));
}

// Names come back in archive order; a sorted copy only finds duplicates, compared exactly, case
// included. The current entry is left moved.
std::vector<std::string> Package::parts() {
  unzFile zip = archive_->zip;
  std::vector<std::string> names;
  std::vector<char> name(1024);
  for (int at = unzGoToFirstFile(zip); at != UNZ_END_OF_LIST_OF_FILE; at = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    if (at != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      throw InputError(path_ + ": the zip archive is damaged");
    // Grows the buffer to fit the name and its terminator; the string is built from size_filename.
    if (info.size_filename >= name.size()) name.resize(info.size_filename + 1);
    if (unzGetCurrentFileInfo64(zip, nullptr, name.data(), static_cast<uLong>(name.size()),
                                nullptr, 0, nullptr, 0) != UNZ_OK)
      throw InputError(path_ + ": the zip archive is damaged");
    names.emplace_back(name.data(), info.size_filename);
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  if (auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
    throw InputError(path_ + ": the part " + *twice + " is in the archive twice");
  return names;
}

// Copies the part's bytes still compressed, with method, level, date, attributes, CRC and size, so
// the writer can store it without inflating. Lookup here is case-sensitive, unlike has and parse.
void Package::copyPart(const std::string& part, PackageWriter& to) {
  unzFile zip = archive_->zip;
  const std::string where = path_ + ": part " + part;
  if (unzLocateFile(zip, part.c_str(), 1) != UNZ_OK)
    throw InputError(path_ + ": the part " + part + " is missing");
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    throw InputError(where + ": the zip archive is damaged");
  if ((info.flag & 1u) != 0) throw InputError(where + " is encrypted (password-protected)");
  StoredPart stored;
  // Raw open, as in PartInflater: reads yield the compressed bytes.
  if (unzOpenCurrentFile2(zip, &stored.method, &stored.level, 1) != UNZ_OK)
    throw InputError(where + ": the zip archive is damaged");
  // Closes the entry on every exit, including an exception from the writer.
  struct CloseEntry {
    unzFile zip;
    ~CloseEntry() { unzCloseCurrentFile(zip); }
  } entry{zip};
  stored.dosDate = info.dosDate;
  stored.internalAttributes = info.internal_fa;
  stored.externalAttributes = info.external_fa;
  stored.crc = info.crc;
  stored.size = info.uncompressed_size;
  to.beginStoredPart(part, stored);
  std::vector<char> buffer(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) throw InputError(where + ": the zip archive is damaged (corrupt data)");
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    to.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  // Raw bytes are counted against the compressed size since nothing is inflated; on a short count
  // endPart is never called.
  if (total != info.compressed_size)
    throw InputError(where + ": the zip archive is damaged (truncated)");
  to.endPart();
}

// Cumulative: each call adds one CellData plus the cell's text and nothing here lowers it, so a
// cell with 10 text bytes costs sizeof(CellData) + 10.
void HeldBudget::spend(std::size_t textBytes) {
  held_ += sizeof(CellData) + textBytes;
  if (held_ > kMaxHeldBytes)
    throw InputError(path_ + ": the workbook's cells would take more than 1 GB of memory; refused");
}

// Resolves a relationship target against the folder of the part holding it, with no leading slash
// in the result. Source "xl/worksheets/sheet1.xml" with target "../media/a.png" joins to
// "xl/worksheets/../media/a.png", whose ".." drops "worksheets", giving "xl/media/a.png".
std::string resolvePartTarget(std::string_view sourcePart, std::string_view target) {
  std::string joined;
  // A leading slash makes the target relative to the package root, so "/xl/styles.xml" gives
  // "xl/styles.xml" whatever the source.
  if (!target.empty() && target.front() == '/') {
    joined = target.substr(1);
  } else {
    auto slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) joined = sourcePart.substr(0, slash + 1);
    joined += target;
  }
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty segments from doubled slashes, and ".", are dropped.
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // ".." above the root is dropped, not refused, so "../../x" from "a.xml" yields "x".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (auto s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

}  // namespace host

// book_files_fuzz's mutator: byte mutations of a whole package mostly break its archive, and the
// readers stop at the zip checks. This one opens the input as a zip in memory, changes one part
// (aware of the XML where that is cheap) and packs the archive again, so what it makes reaches the
// readers' XML. An input that is no zip, and one in sixteen that is, gets libFuzzer's own
// mutation, which keeps the archive checks fuzzed too. Everything follows from libFuzzer's seed.
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

// ---- the archive in memory, through minizip's file functions ------------------------------

struct MemoryStream {
  std::string bytes;
  std::uint64_t at = 0;
};

voidpf ZCALLBACK openStream(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
  auto& s = *static_cast<MemoryStream*>(stream);
  if (s.at >= s.bytes.size()) return 0;
  const auto n = static_cast<uLong>(std::min<std::uint64_t>(size, s.bytes.size() - s.at));
  std::memcpy(buffer, s.bytes.data() + s.at, n);
  s.at += n;
  return n;
}

uLong ZCALLBACK writeStream(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto& s = *static_cast<MemoryStream*>(stream);
  if (s.bytes.size() < s.at + size) s.bytes.resize(s.at + size);
  std::memcpy(s.bytes.data() + s.at, buffer, size);
  s.at += size;
  return size;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) {
  return static_cast<MemoryStream*>(stream)->at;
}

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto& s = *static_cast<MemoryStream*>(stream);
  std::uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = s.at;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = s.bytes.size();
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
  s.at = base + offset;
  return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf) { return 0; }
int ZCALLBACK errorStream(voidpf, voidpf) { return 0; }

zlib_filefunc64_def memoryFunctions(MemoryStream& stream) {
  zlib_filefunc64_def f{};
  f.zopen64_file = openStream;
  f.zread_file = readStream;
  f.zwrite_file = writeStream;
  f.ztell64_file = tellStream;
  f.zseek64_file = seekStream;
  f.zclose_file = closeStream;
  f.zerror_file = errorStream;
  f.opaque = &stream;
  return f;
}

struct Part {
  std::string name;
  std::string data;
  bool deflated = false;
  uLong dosDate = 0;
  uLong externalAttributes = 0;
};

// Larger inputs are left to libFuzzer's own mutation: inflating them would cost more than a run.
constexpr std::size_t kMaxInflated = 4u << 20;

// The parts of `bytes` in order, or false when it is not an archive this can take apart and pack
// again (damaged, encrypted, another compression, too large inflated).
bool unpack(std::string_view bytes, std::vector<Part>& parts) {
  MemoryStream stream{std::string(bytes)};
  zlib_filefunc64_def functions = memoryFunctions(stream);
  struct Closer {
    void operator()(void* zip) const { unzClose(zip); }
  };
  std::unique_ptr<void, Closer> zip(unzOpen2_64("memory", &functions));
  if (!zip) return false;
  std::size_t total = 0;
  std::vector<char> buffer(1 << 16);
  int at = unzGoToFirstFile(zip.get());
  for (; at == UNZ_OK; at = unzGoToNextFile(zip.get())) {
    char name[512];
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        info.size_filename >= sizeof name || (info.flag & 1u) != 0 ||
        (info.compression_method != 0 && info.compression_method != Z_DEFLATED))
      return false;
    Part part{name, {}, info.compression_method == Z_DEFLATED, info.dosDate, info.external_fa};
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return false;
    int n = 0;
    while ((n = unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
      total += static_cast<std::size_t>(n);
      if (total > kMaxInflated) break;
      part.data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    // A wrong checksum is no reason to stop: packing again gives the right one.
    const int closed = unzCloseCurrentFile(zip.get());
    if (n < 0 || total > kMaxInflated || (closed != UNZ_OK && closed != UNZ_CRCERROR)) return false;
    parts.push_back(std::move(part));
  }
  return at == UNZ_END_OF_LIST_OF_FILE && !parts.empty();
}

// The archive of `parts`, each deflated or stored as it was (or all deflated hard with
// `squeeze`), or empty when minizip fails.
std::string pack(const std::vector<Part>& parts, bool squeeze) {
  MemoryStream stream;
  zlib_filefunc64_def functions = memoryFunctions(stream);
  zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
  if (zip == nullptr) return {};
  bool ok = true;
  for (const Part& p : parts) {
    zip_fileinfo info{};
    info.dosDate = p.dosDate != 0 ? p.dosDate : (1u << 21) | (1u << 16);  // 1980-01-01
    info.external_fa = p.externalAttributes;
    const bool deflate = squeeze || p.deflated;
    ok = zipOpenNewFileInZip64(zip, p.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                               deflate ? Z_DEFLATED : 0,
                               squeeze ? Z_BEST_COMPRESSION : Z_BEST_SPEED, 0) == ZIP_OK &&
         (p.data.empty() || zipWriteInFileInZip(zip, p.data.data(),
                                                static_cast<unsigned>(p.data.size())) == ZIP_OK) &&
         zipCloseFileInZip(zip) == ZIP_OK;
    if (!ok) break;
  }
  if (zipClose(zip, nullptr) != ZIP_OK || !ok) return {};
  return std::move(stream.bytes);
}

// ---- choices ---------------------------------------------------------------------------------

class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return n == 0 ? 0 : engine_() % n; }
  bool oneIn(std::size_t n) { return below(n) == 0; }
  template <class T>
  const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

 private:
  std::mt19937 engine_;
};

// The dictionary libFuzzer was given (-dict=), for tokens placed where the XML takes them.
std::vector<std::string>& dictionary() {
  static std::vector<std::string> tokens;
  return tokens;
}

// One entry of a libFuzzer dictionary: name="text" with \\, \" and \xNN escapes.
bool readToken(const std::string& line, std::string& token) {
  auto open = line.find('"');
  if (open == std::string::npos || line.size() < open + 2 || line.back() != '"') return false;
  token.clear();
  for (std::size_t i = open + 1; i + 1 < line.size(); ++i) {
    if (line[i] != '\\') {
      token += line[i];
    } else if (i + 3 < line.size() && line[i + 1] == 'x') {
      token += static_cast<char>(std::strtol(line.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else if (i + 2 < line.size()) {
      token += line[++i];
    }
  }
  return !token.empty();
}

void loadDictionary(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "package_mutator: cannot read the dictionary %s\n", path.c_str());
    std::abort();
  }
  std::string line, token;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!readToken(line, token)) {
      std::fprintf(stderr, "package_mutator: a line of %s is no entry: %s\n", path.c_str(),
                   line.c_str());
      std::abort();
    }
    dictionary().push_back(token);
  }
}

// Numbers at and beside the edges the readers and the sheet keep: a byte, a row, a column in
// both reaches, 32 and 64 bits, a double's end.
const std::vector<std::string>& edgeNumbers() {
  static const std::vector<std::string> numbers{
      "0", "-1", "1", "255", "256", "257", "16383", "16384", "16385", "65535", "65536", "65537",
      "1048575", "1048576", "1048577", "2147483647", "2147483648", "-2147483649", "4294967296",
      "9223372036854775807", "18446744073709551616", "1e308", "1e309", "-0", "0.5", "1E-310",
      "nan", "inf", "60", "61", "2958465", "2958466"};
  return numbers;
}

// Cell names at and beside the sheet's reach (IV65536) and the format's (XFD1048576).
const std::vector<std::string>& edgeCells() {
  static const std::vector<std::string> cells{
      "A1", "IV1", "IW1", "A65536", "A65537", "IV65536", "IW65537", "XFD1", "XFE1", "A1048576",
      "A1048577", "XFD1048576", "A0", "AAAA1", "$A$1", "A1:IV65536", "B2:A1"};
  return cells;
}

// ---- XML, read just enough to find its pieces ----------------------------------------------

struct Span {
  std::size_t begin;
  std::size_t end;
};

struct XmlPieces {
  std::vector<Span> elements;    // a start tag to its end tag, or an empty-element tag
  std::vector<Span> attributes;  // an attribute's value, inside its quotes
  std::vector<Span> texts;       // character data between tags
  std::vector<std::size_t> tagEnds;  // after each '>': where markup may go
};

XmlPieces scan(const std::string& xml) {
  XmlPieces pieces;
  std::vector<std::size_t> open;
  std::size_t i = 0;
  const std::size_t n = xml.size();
  while (i < n) {
    const std::size_t lt = xml.find('<', i);
    if (lt == std::string::npos) break;
    if (lt > i) pieces.texts.push_back({i, lt});
    std::size_t close = std::string::npos;
    if (xml.compare(lt, 4, "<!--") == 0) {
      close = xml.find("-->", lt + 4);
      if (close != std::string::npos) close += 2;
    } else if (xml.compare(lt, 9, "<![CDATA[") == 0) {
      close = xml.find("]]>", lt + 9);
      if (close != std::string::npos) close += 2;
    } else if (lt + 1 < n && (xml[lt + 1] == '?' || xml[lt + 1] == '!')) {
      close = xml.find('>', lt + 1);
    } else if (lt + 1 < n && xml[lt + 1] == '/') {
      close = xml.find('>', lt + 2);
      if (close != std::string::npos && !open.empty()) {
        pieces.elements.push_back({open.back(), close + 1});
        open.pop_back();
      }
    } else {
      // A start tag: its attributes' values are quoted, and may hold '>'.
      std::size_t j = lt + 1;
      while (j < n && xml[j] != '>') {
        if (xml[j] == '"' || xml[j] == '\'') {
          const std::size_t q = xml.find(xml[j], j + 1);
          if (q == std::string::npos) {
            j = n;
            break;
          }
          pieces.attributes.push_back({j + 1, q});
          j = q;
        }
        ++j;
      }
      if (j < n) {
        close = j;
        if (xml[j - 1] == '/') pieces.elements.push_back({lt, j + 1});
        else open.push_back(lt);
      }
    }
    if (close == std::string::npos) break;
    i = close + 1;
    pieces.tagEnds.push_back(i);
  }
  return pieces;
}

// Runs of digits, each with the sign before it.
std::vector<Span> numbersIn(const std::string& text) {
  std::vector<Span> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    std::size_t begin = i > 0 && text[i - 1] == '-' ? i - 1 : i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    found.push_back({begin, i});
  }
  return found;
}

// Cell names: one to three capitals, then digits, not inside a longer word.
std::vector<Span> cellNamesIn(const std::string& text) {
  std::vector<Span> found;
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!upper(text[i]) || (i > 0 && (upper(text[i - 1]) || text[i - 1] == '$'))) continue;
    std::size_t j = i;
    while (j < text.size() && upper(text[j]) && j - i < 4) ++j;
    if (j - i > 3) continue;
    if (j < text.size() && text[j] == '$') ++j;
    const std::size_t digits = j;
    while (j < text.size() && digit(text[j])) ++j;
    if (j > digits && (j == text.size() || !upper(text[j]))) found.push_back({i, j});
    i = j;
  }
  return found;
}

// libFuzzer's own mutation of `bytes`, which may grow to `room` more.
void mutateBytes(std::string& bytes, std::size_t room) {
  if (bytes.empty()) bytes = " ";
  const std::size_t size = bytes.size();
  bytes.resize(size + std::max<std::size_t>(room, 1));
  bytes.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(bytes.data()), size, bytes.size()));
}

// What goes in place of a value: a number or cell name at an edge, one beside the value, a token,
// or libFuzzer's mutation of it.
std::string newValue(const std::string& old, Random& random) {
  switch (random.below(5)) {
    case 0: return random.pick(edgeNumbers());
    case 1: return random.pick(edgeCells());
    case 2:
      if (!dictionary().empty()) return random.pick(dictionary());
      [[fallthrough]];
    case 3: {
      // A number beside the value: one step, or twice or half it.
      long long v = 0;
      if (std::sscanf(old.c_str(), "%lld", &v) != 1) v = static_cast<long long>(old.size());
      v = std::clamp(v, -(1LL << 53), 1LL << 53);  // the steps stay within range
      const long long steps[] = {v + 1, v - 1, v * 2, v / 2, -v};
      return std::to_string(steps[random.below(5)]);
    }
    default: {
      std::string bytes = old;
      mutateBytes(bytes, 16);
      return bytes;
    }
  }
}

// Escapes what would end the quoted value or the text early.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '\'') out += "&apos;";
    else out += c;
  }
  return out;
}

void replace(std::string& xml, Span s, const std::string& with) {
  xml.replace(s.begin, s.end - s.begin, with);
}

// Two elements neither of which holds the other, in order, or false.
bool disjoint(const XmlPieces& p, Random& random, Span& first, Span& second) {
  for (int tries = 0; tries < 8; ++tries) {
    Span a = random.pick(p.elements);
    Span b = random.pick(p.elements);
    if (b.begin < a.begin) std::swap(a, b);
    if (a.end <= b.begin) {
      first = a;
      second = b;
      return true;
    }
  }
  return false;
}

// One change to one part; `room` is how far it may grow.
void mutatePart(std::string& xml, std::size_t room, Random& random) {
  const XmlPieces p = scan(xml);
  for (int tries = 0; tries < 4; ++tries) {
    switch (random.below(11)) {
      case 0:  // an attribute's value, or character data
      case 1:
      case 2: {
        const std::vector<Span>& spans = random.below(3) != 0 ? p.attributes : p.texts;
        if (spans.empty()) break;
        const Span s = random.pick(spans);
        const std::string value = newValue(xml.substr(s.begin, s.end - s.begin), random);
        // Mostly escaped, so that the XML stays whole; now and then as it is.
        replace(xml, s, random.oneIn(4) ? value : escaped(value));
        return;
      }
      case 3:  // a number
        if (const auto numbers = numbersIn(xml); !numbers.empty()) {
          const Span s = random.pick(numbers);
          replace(xml, s, random.oneIn(2) ? random.pick(edgeNumbers())
                                          : newValue(xml.substr(s.begin, s.end - s.begin), random));
          return;
        }
        break;
      case 4:  // a cell name
        if (const auto cells = cellNamesIn(xml); !cells.empty()) {
          replace(xml, random.pick(cells), random.pick(edgeCells()));
          return;
        }
        break;
      case 5:  // an element twice
        if (p.elements.empty()) break;
        {
          const Span s = random.pick(p.elements);
          if (s.end - s.begin > room) break;
          xml.insert(s.end, xml.substr(s.begin, s.end - s.begin));
        }
        return;
      case 6:  // an element dropped
        if (p.elements.empty()) break;
        replace(xml, random.pick(p.elements), "");
        return;
      case 7: {  // two elements swapped
        Span a{}, b{};
        if (p.elements.size() < 2 || !disjoint(p, random, a, b)) break;
        const std::string second = xml.substr(b.begin, b.end - b.begin);
        replace(xml, b, xml.substr(a.begin, a.end - a.begin));
        replace(xml, a, second);
        return;
      }
      case 8: {  // an element copied elsewhere
        if (p.elements.empty() || p.tagEnds.empty()) break;
        const Span s = random.pick(p.elements);
        if (s.end - s.begin > room) break;
        xml.insert(random.pick(p.tagEnds), xml.substr(s.begin, s.end - s.begin));
        return;
      }
      case 9:  // a token where markup may stand, or anywhere
        if (dictionary().empty()) break;
        {
          const std::size_t at =
              !p.tagEnds.empty() && random.oneIn(2) ? random.pick(p.tagEnds) : random.below(xml.size() + 1);
          xml.insert(at, random.pick(dictionary()));
        }
        return;
      default:
        mutateBytes(xml, std::min<std::size_t>(room, 64));
        return;
    }
  }
  mutateBytes(xml, std::min<std::size_t>(room, 64));
}

// Parts that are XML draw most changes: the readers read nothing else.
std::size_t choosePart(const std::vector<Part>& parts, Random& random) {
  auto weight = [](const Part& part) -> std::size_t {
    const std::string_view n = part.name;
    auto endsWith = [&](std::string_view tail) {
      return n.size() >= tail.size() && n.substr(n.size() - tail.size()) == tail;
    };
    return endsWith(".xml") || endsWith(".rels") ? 16 : 1;
  };
  std::size_t total = 0;
  for (const Part& part : parts) total += weight(part);
  std::size_t at = random.below(total);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (at < weight(parts[i])) return i;
    at -= weight(parts[i]);
  }
  return parts.size() - 1;
}

// Changes to the archive's list: a part dropped, held twice under its name, renamed or
// compressed the other way.
void mutateList(std::vector<Part>& parts, Random& random) {
  const std::size_t i = choosePart(parts, random);
  const auto at = parts.begin() + static_cast<std::ptrdiff_t>(i);
  switch (random.below(4)) {
    case 0:
      parts.erase(at);
      return;
    case 1: {
      Part copy = *at;
      parts.insert(at, std::move(copy));
      return;
    }
    case 2:
      mutateBytes(parts[i].name, 8);
      return;
    default:
      parts[i].deflated = !parts[i].deflated;
      return;
  }
}

// The archive into `out`, squeezed when it does not fit as it was; 0 when it fits neither way.
std::size_t packInto(const std::vector<Part>& parts, std::uint8_t* out, std::size_t maxSize) {
  std::string packed = pack(parts, false);
  if (packed.empty() || packed.size() > maxSize) packed = pack(parts, true);
  if (packed.empty() || packed.size() > maxSize) return 0;
  std::memcpy(out, packed.data(), packed.size());
  return packed.size();
}

// Spare room for a part to grow into: what the input's limit leaves, as inflated text.
std::size_t roomFor(std::size_t size, std::size_t maxSize) {
  return maxSize > size ? std::min<std::size_t>((maxSize - size) * 4, 1 << 16) : 256;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = (*argv)[i];
    if (arg.substr(0, 6) == "-dict=") loadDictionary(std::string(arg.substr(6)));
  }
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
  Random random(seed);
  std::vector<Part> parts;
  if (random.oneIn(16) ||
      !unpack(std::string_view(reinterpret_cast<const char*>(data), size), parts))
    return LLVMFuzzerMutate(data, size, maxSize);
  if (random.oneIn(16)) {
    mutateList(parts, random);
  } else {
    std::string& xml = parts[choosePart(parts, random)].data;
    mutatePart(xml, roomFor(size, maxSize), random);
  }
  const std::size_t packed = packInto(parts, data, maxSize);
  return packed != 0 ? packed : LLVMFuzzerMutate(data, size, maxSize);
}

// One part of the first archive takes the second's part of the same name, or an element of one
// of the second's parts; when either is no archive, the first's head joins the second's tail.
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2,
                                                 std::uint8_t* out, std::size_t maxOutSize,
                                                 unsigned seed) {
  Random random(seed);
  std::vector<Part> first, second;
  if (unpack(std::string_view(reinterpret_cast<const char*>(data1), size1), first) &&
      unpack(std::string_view(reinterpret_cast<const char*>(data2), size2), second)) {
    Part& into = first[choosePart(first, random)];
    const auto same = std::find_if(second.begin(), second.end(),
                                   [&](const Part& p) { return p.name == into.name; });
    if (same != second.end() && random.oneIn(2)) {
      into.data = same->data;
    } else {
      const Part& from = same != second.end() ? *same : second[choosePart(second, random)];
      const XmlPieces source = scan(from.data);
      const XmlPieces target = scan(into.data);
      if (!source.elements.empty() && !target.tagEnds.empty()) {
        const Span s = random.pick(source.elements);
        into.data.insert(random.pick(target.tagEnds), from.data.substr(s.begin, s.end - s.begin));
      }
    }
    if (const std::size_t packed = packInto(first, out, maxOutSize)) return packed;
  }
  const std::size_t head = std::min(random.below(size1 + 1), maxOutSize);
  const std::size_t from = random.below(size2 + 1);
  const std::size_t tail = std::min(size2 - from, maxOutSize - head);
  if (head != 0) std::memcpy(out, data1, head);
  if (tail != 0) std::memcpy(out + head, data2 + from, tail);
  return head + tail;
}

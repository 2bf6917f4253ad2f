// The quick XML scanner against expat: every part read hands the same events (names, namespaces,
// attributes, text, where each lies, the part's bytes) and fails with the same message. Expat
// alone reads a part when a comment stands before its root, so each case is read both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/errors.h"
#include "host/files/package_reader.h"
#include "tests/host/files/book_tests.h"
#include "tests/host/files/zip_parts.h"

namespace {

using host::XmlNs;

// Every event as a line; offsets shifted back by what was put before the root.
class Recorder : public host::XmlHandler {
 public:
  // Every event offset has shift subtracted. A part read with text inserted before its root then
  // reports the offsets of the part as given. wantsText is the answer wantsText() gives the
  // reader.
  Recorder(std::uint64_t shift, bool wantsText) : shift_(shift), wantsText_(wantsText) {}
  // Holds one entry per element start, element end and run of text, in the order the reader hands
  // them over.
  std::vector<std::string> events;
  // Joins every piece passed to bytes(); expectAlike compares the result with the part's own text.
  std::string bytesSeen;

  // Builds "<" ns:local "@" offset "+" length, then one " ns:name=[value]" per attribute in the
  // order given. For example, a start in namespace 2 named c, at offset 61 under shift 7 and 10
  // bytes long, gives "<2:c@54+10". Text gathered so far is pushed ahead of the start line, so
  // each text entry sits between the events around it.
  void start(const host::XmlName& name, const host::XmlAttributes& a) override {
    std::string line = "<" + describe(name) + where();
    for (std::size_t i = 0; i < a.size(); ++i)
      line += " " + describe(a.nameAt(i)) + "=[" + a.valueAt(i) + "]";
    flushText();
    events.push_back(line);
    // The start is recorded before the throw, so both readers must hand over the refused element
    // and then fail with the same message. refused_ then mutes every later end.
    if (name.local == "boom") {
      refused_ = true;
      throw host::InputError("the handler refused boom");
    }
  }
  void end(const host::XmlName& name) override {
    // Expat still ends the element <boom/> it was refused at.
    if (refused_) return;
    flushText();
    events.push_back("</" + describe(name) + where());
  }
  // Pieces are only gathered here. A run that one reader splits over several calls and the other
  // hands over in one call still gives a single entry.
  void text(std::string_view piece) override { text_.append(piece); }
  bool wantsText() const override { return wantsText_; }
  void bytes(std::string_view piece) override { bytesSeen.append(piece); }
  // Flushes text left after the last end. read calls it only when parse returned, so text pending
  // at a failure is dropped for both readers alike.
  void finish() { flushText(); }

 private:
  // Gives the namespace as its integer value, a colon and the local name; namespace 2 with local
  // name c gives "2:c".
  static std::string describe(const host::XmlName& n) {
    return std::to_string(static_cast<int>(n.ns)) + ":" + std::string(n.local);
  }
  // Subtracts the shift only from the offset; the length is reported as the reader gives it.
  std::string where() const {
    const Span s = eventSpan();
    return "@" + std::to_string(s.offset - shift_) + "+" + std::to_string(s.length);
  }
  // An empty run adds nothing, so two tags side by side give no text entry between them.
  void flushText() {
    if (!text_.empty()) events.push_back("text[" + text_ + "]");
    text_.clear();
  }
  std::uint64_t shift_;
  bool wantsText_;
  std::string text_;
  // Set once a start has thrown; it is never cleared, since each Recorder serves one read.
  bool refused_ = false;
};

// Holds what one read left behind: the events and bytes, even when the read failed part way, and
// the error message, which is empty on success.
struct Reading {
  std::vector<std::string> events;
  std::string bytes;
  std::string error;
};

// Each read writes its own zip holding only p.xml, so the two readers never share a file. Only
// InputError is caught; any other exception escapes and fails the test.
Reading read(const std::string& xml, const std::string& file, std::uint64_t shift,
             bool wantsText = true) {
  files_test::writeZipAt(file, {{"p.xml", xml}});
  host::Package package(file);
  Recorder recorder(shift, wantsText);
  Reading r;
  try {
    package.parse("p.xml", recorder);
    recorder.finish();
  } catch (const host::InputError& e) {
    r.error = e.what();
  }
  // These are copied after the try, so a failed read still compares the events it produced before
  // the failure.
  r.events = recorder.events;
  r.bytes = recorder.bytesSeen;
  return r;
}

// The part with an empty comment after its declaration (or first): expat reads it all.
std::string expatOnly(const std::string& xml) {
  // Skips a 3-byte byte order mark, then a declaration starting "<?xml " through its "?>", and
  // inserts the empty comment there. Without either, the comment goes first: "<a/>" becomes
  // "<!----><a/>". The inserted text is 7 bytes, the shift the slow read is given.
  std::size_t at = 0;
  if (xml.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  if (xml.compare(at, 6, "<?xml ") == 0) {
    const std::size_t end = xml.find("?>", at);
    if (end != std::string::npos) at = end + 2;
  }
  return xml.substr(0, at) + "<!---->" + xml.substr(at);
}

void expectAlike(const std::string& what, const std::string& xml, const Reading& quick,
                 const Reading& slow) {
  EXPECT_EQ(quick.events, slow.events) << what;
  // Messages name the file; both are read from a file of their own.
  auto message = [](std::string m) {
    const auto part = m.find(": part ");
    return part == std::string::npos ? m : m.substr(part);
  };
  EXPECT_EQ(message(quick.error), message(slow.error)) << what;
  // Only the quick read's bytes are checked, and only on success, since the slow read's part
  // carries the inserted comment.
  if (quick.error.empty()) {
    EXPECT_EQ(quick.bytes, xml) << what;
  }
}

// Read both ways, by a handler that wants the text and by one that does not (text it does not
// want is still checked).
void expectAlike(const std::string& what, const std::string& xml) {
  // Each pass gets a fresh scratch directory, so the files from the first pass do not meet the
  // second.
  for (const bool wantsText : {true, false}) {
    const auto dir = files_test::scratch();
    const Reading quick = read(xml, (dir / "quick.zip").string(), 0, wantsText);
    // Shift 7 takes back the seven bytes of "<!---->", so matching events compare equal.
    const Reading slow = read(expatOnly(xml), (dir / "expat.zip").string(), 7, wantsText);
    expectAlike(what + (wantsText ? "" : ", no text wanted"), xml, quick, slow);
  }
}

// The declaration is followed by a newline, so the root never starts right after "?>".
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Every sheet case shares one root with default namespace kMain and prefix r bound to kRel, so
// names inside are resolved against both.
std::string sheet(const std::string& data) {
  return kDecl + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
         "\"><sheetData>" + data + "</sheetData></worksheet>";
}

TEST(XmlScanner, ReadsAsExpatDoes) {
  struct Case {
    const char* what;
    std::string xml;
  };
  // The cases fall into three groups: well formed, legal but left to expat, and malformed. For the
  // malformed ones the message and the events before the failure must match too.
  const std::vector<Case> cases = {
      {"cells of every kind",
       sheet(R"(<row r="1" spans="1:3"><c r="A1" s="2" t="s"><v>0</v></c><c r="B1"><f>SUM(A1:A2)&amp;"&lt;&gt;&quot;&apos;"</f><v>3</v></c>)"
             R"(<c r="C1" t="inlineStr"><is><r><rPr><b/></rPr><t xml:space="preserve"> a </t></r><rPh><t>x</t></rPh></is></c>)"
             R"(<c t="b"><v>1</v></c><c r="E1"/><c><f t="shared" ref="F1:F3" si="0">A1</f></c></row>)"
             R"(<row><c t="str"><f t="array" ref="A2:B3">{1,2}</f><v>1</v></c></row>)")},
      {"attributes in any order and quoted either way",
       sheet("<row\n\tr = '1'\r\n><c t='n' s=\"1\"   r=\"A1\" ><v>1.5</v ></c></row>")},
      {"prefixes, default namespaces declared and undone",
       kDecl + "<x:worksheet xmlns:x=\"" + kMain + "\" xmlns:mc=\"urn:other\"><x:sheetData>" +
           "<x:row r=\"1\" mc:Ignorable=\"x14ac\"><c xmlns=\"" + kMain + "\" r=\"A1\"><v>1</v></c>" +
           "<c xmlns=\"\" r=\"B1\"><v>2</v></c></x:row></x:sheetData></x:worksheet>"},
      {"references, line ends and UTF-8",
       sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&#65;&#x42;&#x1F600;\xC3\xA9\xE2\x82\xAC"
             "\xF0\x9F\x98\x80 a\r\nb\rc\n</t></is></c><c r=\"B1\" x=\"\xC3\xA9\"/></row>")},
      {"no declaration, a byte order mark", "\xEF\xBB\xBF<a><b c=\"1\"/>text</a>\n\n"},
      {"white space after the root", "<a/>  \r\n"},
      // Legal, but left to expat from where the scanner stops.
      {"a reference in a namespace", "<a xmlns:p=\"urn:&amp;\"><p:b/></a>"},
      {"a comment among the cells", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><!-- x --><c r=\"B1\"><v>2</v></c></row>")},
      {"a processing instruction", sheet("<row r=\"1\"><?pi data?><c r=\"A1\"><v>1</v></c></row>")},
      {"CDATA", sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c></row>")},
      {"references and white space in attributes",
       sheet("<row r=\"1\"><c r=\"A1\"><f ref=\"&#65;1\">1</f></c><c r=\"B1\" x=\"a&amp;b&lt;&#x1F600;&#233;\"/>"
             "<c r=\"C1\" x=\"a\tb\nc\r\nd\re&#10;&#9;\" y='&quot;&apos;'/></row>")},
      {"a name beyond ASCII", sheet("<row r=\"1\"><c\xC3\xA9/><c r=\"B1\"><v>2</v></c></row>")},
      {"another encoding declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"},
      {"a comment after the root", "<a><b/></a><!-- end -->"},
      {"one local name in two namespaces",
       "<a xmlns:p=\"urn:x\" xmlns:q=\"urn:y\" xmlns:m=\"" + kMain + "\"><b p:k=\"1\" q:k=\"2\" m:k=\"3\" k=\"4\"/></a>"},
      // Malformed: expat names it.
      {"mismatched end", sheet("<row r=\"1\"><c r=\"A1\"><v>1</c></v></row>")},
      {"unclosed root", kDecl + "<worksheet><sheetData>"},
      {"no root", kDecl},
      {"an unbound prefix", sheet("<row r=\"1\"><y:c r=\"A1\"/></row>")},
      {"an unbound attribute prefix", sheet("<row r=\"1\"><c y:r=\"A1\"/></row>")},
      {"an attribute twice", sheet("<row r=\"1\"><c r=\"A1\" r=\"A2\"/></row>")},
      {"an attribute twice through two prefixes",
       "<a xmlns:p=\"" + kMain + "\" xmlns:q=\"" + kMain + "\"><b p:k=\"1\" q:k=\"2\"/></a>"},
      {"an attribute twice through two prefixes of another namespace",
       "<a xmlns:p=\"urn:x\"><b xmlns:q=\"urn:x\" q:k=\"1\" p:k=\"2\"/></a>"},
      {"the same prefix bound anew inside", "<a xmlns:p=\"urn:x\"><b xmlns:p=\"urn:y\" p:k=\"1\"><p:c/></b><p:d/></a>"},
      {"< in an attribute", sheet("<row r=\"1\"><c r=\"A<1\"/></row>")},
      {"attributes without space between", sheet("<row r=\"1\"><c r=\"A1\"s=\"1\"/></row>")},
      {"a forbidden character reference", sheet("<row r=\"1\"><c r=\"A1\"><v>&#0;</v></c></row>")},
      {"an undefined entity", sheet("<row r=\"1\"><c r=\"A1\"><v>&nbsp;</v></c></row>")},
      {"an unfinished reference", sheet("<row r=\"1\"><c r=\"A1\"><v>a&amp</v></c></row>")},
      {"an undefined entity in an attribute", sheet("<row r=\"1\"><c r=\"A1\" x=\"&nbsp;\"/></row>")},
      {"text, then a reference in an attribute",
       sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a&amp;b<x y=\"&lt;\"/>c</t></is></c></row>")},
      {"broken UTF-8", sheet("<row r=\"1\"><c r=\"A1\"><v>\xC3\x28</v></c></row>")},
      {"a surrogate in UTF-8", sheet("<row r=\"1\"><c r=\"A1\"><v>\xED\xA0\x80</v></c></row>")},
      {"U+FFFF", sheet("<row r=\"1\"><c r=\"A1\"><v>\xEF\xBF\xBF</v></c></row>")},
      {"a control character", sheet(std::string("<row r=\"1\"><c r=\"A1\"><v>\x01</v></c></row>"))},
      {"]]> in text", sheet("<row r=\"1\"><c r=\"A1\"><v>a]]>b</v></c></row>")},
      {"junk after the root", "<a/>x"},
      {"a second root", "<a/><b/>"},
      {"a document type", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"},
      {"cut inside a tag", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>").substr(0, 150)},
      {"xmlns:p empty", "<a xmlns:p=\"\"/>"},
      {"the xml prefix declared elsewhere", "<a xmlns:xml=\"urn:x\"/>"},
      {"a handler's refusal", sheet("<row r=\"1\"><boom/><c r=\"A1\"><!-- --><v>1</v></c></row>")},
  };
  // Each case is read four times: quick and slow, with and without wanted text.
  for (const Case& c : cases) expectAlike(c.what, c.xml);
}

// Parts are read in pieces: a tag, a reference or a character cut between two comes out whole.
TEST(XmlScanner, ReadsAcrossPieces) {
  // Each pad lengthens every row by that many bytes, so piece boundaries fall at different points
  // within tags, the &lt;, &gt; and &amp; references and the two-byte é.
  for (const std::size_t pad : {0, 1, 3, 7}) {
    std::string rows;
    // Rows are added until the data passes 300000 bytes, so the part spans many pieces.
    for (int r = 1; rows.size() < 300000; ++r) {
      const std::string n = std::to_string(r);
      rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"1\"><f>IF(B" + n + "&lt;&gt;0,\"" +
              std::string(pad, 'x') + "\xC3\xA9&amp;\",1)</f><v>" + n + "</v></c></row>";
    }
    // Both readers see the same long part here. The second call adds a comment just before
    // </sheetData>, so the quick reader runs through the rows and expat takes over only at the
    // end.
    expectAlike("padded by " + std::to_string(pad), sheet(rows));
    // And where expat takes over late in the part.
    expectAlike("a late comment, padded by " + std::to_string(pad), sheet(rows + "<!-- -->"));
  }
}

}  // namespace

// The value layer against the host, linked into the test: what each operation asks of the host and
// what it owns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "addin/oper.h"
#include "host/cli/books.h"
#include "host/addins/addin_host.h"
#include "host/addins/xl_choices.h"
#include "host/core/host_choices.h"
#include "tests/support/throws.h"
#include "winapi/win32.h"

namespace {

// Tests the add-in's value layer, linked into the test process, against an AddinHost built over a
// small CSV book. SetUp binds the layer to the host's Excel4v entry. run() hands a body to the
// host, and the host calls made inside that body are counted per function. TearDown then requires
// that no host value is still alive and that no memory rule was broken. The tests compare xlCoerce
// and xlFree counts to show which operations the layer answers from the record itself and which
// reach the host, and they give owned records back through release followed by autoFree.
class ValuesTest : public ::testing::Test {
 protected:
  // A1:B3 holds a number, a text, an error, an empty cell, a boolean and a text.
  host::Workbook book = host::csvBook("1.5,abc\n#N/A,\nTRUE,xyz\n25,08:00\n", "v.csv");
  // Declared after book, so member order guarantees the workbook exists before the host is built
  // over it.
  host::AddinHost host{book};

  // Bound the way xlAutoOpen binds it.
  void SetUp() override {
    // The entry is looked up by name, as an add-in would do.
    HMODULE library = LoadLibraryW(L"xlcall32.dll");
    ASSERT_NE(library, nullptr);
    FARPROC entry = GetProcAddress(library, "Excel4v");
    ASSERT_NE(entry, nullptr);
    // Going through a plain function pointer type first is the usual way to turn a FARPROC into
    // another function type without a cast-function-type warning.
    excel4v = reinterpret_cast<Excel4vProc>(reinterpret_cast<void (*)()>(entry));
    // gtest builds a fresh fixture for each test, so the layer is rebound before every body runs.
    xll::bindExcel4v(excel4v);
  }
  // This runs after each body. Any HostOper not destroyed, or any released record never passed to
  // autoFree, is reported here.
  void TearDown() override {
    EXPECT_EQ(host.memoryProblems(), std::vector<std::string>{});
    EXPECT_EQ(host.liveHostValues(), 0u);
  }
  // Tests that reach the host wrap their body in run. Tests that only build, copy or view local
  // records do not use it.
  void run(const std::function<void()>& body) { host.handOver(body); }
  // Kept so Excel4vCodesAndResults can call the entry directly, without the layer in between.
  Excel4vProc excel4v = nullptr;
};

// The record is zero-initialised before the kind is set, so every val field that is not set
// afterwards reads as zero.
XlOper record(std::uint16_t kind) {
  XlOper r{};
  r.xltype = kind;
  return r;
}

// 255 characters is the limit: a 255-character text reads back unchanged, and one more throws with
// the message below.
TEST_F(ValuesTest, TextUpTo255Characters) {
  const xll::Oper longest(std::string_view(std::string(255, 'x')));
  EXPECT_EQ(xll::OperView(longest.record()).asText(), std::string(255, 'x'));
  EXPECT_TRUE(support::throwsWith<base::Exception>(
      [] { xll::Oper tooLong(std::string_view(std::string(256, 'x'))); },
      L"[XLL] Cannot allocate string which is longer than 255 characters."));
}

// Empty texts share one buffer, so autoFree of a released empty Oper must free only the record. A
// zero-row array likewise shares its elements but keeps its column count of 2.
TEST_F(ValuesTest, EmptiesAreSharedAndNeverFreed) {
  xll::Oper a(std::string_view(""));
  xll::Oper b(std::string_view(""));
  EXPECT_EQ(a.record().val.str, b.record().val.str);
  xll::autoFree(xll::release(a));  // frees only the record

  XlOper none = record(xltypeMulti);
  none.val.array.rows = 0;
  none.val.array.columns = 2;
  xll::Oper c = xll::Oper::copyOf(none);
  xll::Oper d = xll::Oper::copyOf(none);
  EXPECT_EQ(c.record().val.array.elements, d.record().val.array.elements);
  EXPECT_EQ(c.record().val.array.columns, 2);
  EXPECT_TRUE(xll::OperView(c.record()).asArray().elements.empty());
  xll::autoFree(xll::release(c));
  // A null pointer is accepted and does nothing.
  xll::autoFree(nullptr);
}

// The ownership bits are masked off before a kind is checked, and copyOf drops them. A record
// carrying two kind bits at once matches no reader and throws.
TEST_F(ValuesTest, KindsAreTestedWithoutOwnershipBits) {
  xll::Oper text(std::string_view("hi"));
  XlOper marked = text.record();
  marked.xltype = xltypeStr | xlbitXLFree;
  EXPECT_EQ(xll::OperView(marked).asText(), "hi");
  marked.xltype = xltypeStr | xlbitDLLFree;
  const xll::Oper copy = xll::Oper::copyOf(marked);
  EXPECT_EQ(copy.record().xltype, xltypeStr);
  marked.xltype = xltypeStr | xltypeNum;  // no combined kinds
  EXPECT_THROW(xll::OperView(marked).asText(), xll::TypeException);
  EXPECT_THROW(xll::OperView(copy.record()).asArray(), xll::TypeException);
}

// An area past the host's array limit is refused before anything is built; one at it is handed
// over whole.
// The book's one sheet, named by its id.
const xll::SheetArea onTheBook{XlArea{}, host::choices::sheetId, false};

// The limit is host::choices::maxArrayCells. 1024 x 256 gives exactly 262144 elements and is
// handed over whole, while 1025 x 256 and 65536 x 256 are refused before anything is built.
TEST_F(ValuesTest, ArraysPastTheHostsLimitAreRefused) {
  run([&] {
    const xll::AreaRef wholeSheet(0, 65535, 0, 255, onTheBook);
    xll::HostOper array;
    EXPECT_FALSE(xll::coerceTo(array, xltypeMulti, wholeSheet.get()));
    const xll::AreaRef oneRowMore(0, 1024, 0, 255, onTheBook);  // 1025 x 256
    EXPECT_FALSE(xll::coerceTo(array, xltypeMulti, oneRowMore.get()));
    const xll::AreaRef atTheLimit(0, 1023, 0, 255, onTheBook);  // 1024 x 256
    ASSERT_TRUE(xll::coerceTo(array, xltypeMulti, atTheLimit.get()));
    EXPECT_EQ(xll::OperView(array.value()).asArray().elements.size(),
              static_cast<std::size_t>(host::choices::maxArrayCells));
  });
}

// The copy is made inside run and read after it returns, once the host's array has been given
// back, so every element must be owned by the copy.
TEST_F(ValuesTest, DeepCopyOfAMixedArrayIsIndependent) {
  xll::Oper copy;
  run([&] {
    const xll::AreaRef block(0, 2, 0, 1, onTheBook);
    xll::HostOper array;
    ASSERT_TRUE(xll::coerceTo(array, xltypeMulti, block.get()));
    copy = xll::Oper::copyOf(array.value());
  });
  const xll::ArrayView view = xll::OperView(copy.record()).asArray();
  ASSERT_EQ(view.rows, 3);
  ASSERT_EQ(view.columns, 2);
  EXPECT_EQ(view.at(0, 0).val.num, 1.5);
  EXPECT_EQ(xll::OperView(view.at(0, 1)).asText(), "abc");
  EXPECT_EQ(view.at(1, 0).xltype, xltypeErr);
  EXPECT_EQ(view.at(1, 0).val.err, xlerrNA);
  EXPECT_EQ(view.at(1, 1).xltype, xltypeNil);
  EXPECT_EQ(view.at(2, 0).xltype, xltypeBool);
  EXPECT_EQ(xll::OperView(view.at(2, 1)).asText(), "xyz");
  // The host's array is gone; the copy still reads, and frees its two texts once (ASan).
  xll::Oper moved = std::move(copy);
  // A moved-from Oper is left as nil, so its destructor frees nothing.
  EXPECT_EQ(copy.kind(), xltypeNil);
  XlOper* handed = xll::release(moved);
  EXPECT_EQ(moved.kind(), xltypeNil);
  // release marks the record xlbitDLLFree, meaning autoFree is the one that frees it.
  EXPECT_EQ(handed->xltype, xltypeMulti | xlbitDLLFree);
  xll::autoFree(handed);
}

// Numbers, errors, missing and nil values are answered without the host. Only text conversion and
// references reach it, and every coerced result is freed again.
TEST_F(ValuesTest, ConversionsAskTheHostOnlyWhenNeeded) {
  run([&] {
    double n = 0;
    std::string text = "unchanged";
    XlOper number = record(xltypeNum);
    number.val.num = 4.25;
    XlOper error = record(xltypeErr);
    error.val.err = xlerrDiv0;
    const XlOper missing = record(xltypeMissing);
    const XlOper nil = record(xltypeNil | xlbitXLFree);

    EXPECT_TRUE(xll::toNumber(n, &number));
    EXPECT_EQ(n, 4.25);
    EXPECT_FALSE(xll::toNumber(n, &error));
    EXPECT_FALSE(xll::toNumber(n, &missing));
    EXPECT_FALSE(xll::optionalNumber(&nil).has_value());
    std::int16_t s = 0;
    EXPECT_FALSE(xll::toShort(s, &missing));
    EXPECT_EQ(host.calls(xlCoerce), 0u);

    // Even a missing argument goes through one xlCoerce to become text, here an empty one.
    EXPECT_TRUE(xll::toText(text, &missing));  // text is asked of the host
    EXPECT_EQ(text, "");
    EXPECT_EQ(host.calls(xlCoerce), 1u);

    const xll::AreaRef a4(3, 3, 0, 0, onTheBook);
    const xll::AreaRef b4(3, 3, 1, 1, onTheBook);
    EXPECT_EQ(xll::optionalNumber(a4.get()), 25.0);
    // The cell text 08:00 coerces to the fraction of a day, 8/24.
    EXPECT_EQ(xll::optionalNumber(b4.get()), 8.0 / 24);
    EXPECT_TRUE(xll::toShort(s, a4.get()));
    EXPECT_EQ(s, 25);
    EXPECT_TRUE(xll::toText(text, a4.get()));
    EXPECT_EQ(text, "25");
    const xll::AreaRef b1(0, 0, 1, 1, onTheBook);
    EXPECT_FALSE(xll::toNumber(n, b1.get()));  // "abc"
    // The count is 1 for the missing text plus one each for A4 as number, B4, A4 as short, A4 as
    // text and B1, which makes 6, and each result was freed once.
    EXPECT_EQ(host.calls(xlCoerce), 6u);
    EXPECT_EQ(host.calls(xlFree), 6u);
  });
}

// readArray views a multi record in place, with no host call. A reference costs exactly one
// xlCoerce into held.
TEST_F(ValuesTest, ReadersOfArraysAndAreas) {
  run([&] {
    // An array is read where it stands; a reference is converted once.
    const XlOper elements[2] = {record(xltypeNil), record(xltypeNil)};
    XlOper array = record(xltypeMulti);
    array.val.array = {const_cast<XlOper*>(elements), 1, 2};
    xll::HostOper held;
    const auto direct = xll::readArray(held, &array);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->elements.data(), elements);
    EXPECT_EQ(host.calls(xlCoerce), 0u);
    const xll::AreaRef a1b3(0, 2, 0, 1, onTheBook);
    const auto converted = xll::readArray(held, a1b3.get());
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->rows, 3);
    EXPECT_EQ(converted->columns, 2);
    EXPECT_EQ(host.calls(xlCoerce), 1u);

    // Rows and columns without their elements would be read past the end: refused.
    array.val.array.elements = nullptr;
    // Non-zero rows and columns with null elements are refused rather than read.
    EXPECT_FALSE(xll::readArray(held, &array));
    const XlOper missing = record(xltypeMissing);
    EXPECT_FALSE(xll::readArray(held, &missing));

    // A reference is read as it came, without a host call; an SRef stays on the calling sheet.
    const std::size_t coerced = host.calls(xlCoerce);
    const auto area = xll::readFirstArea(held, a1b3.get());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->sheet, host::choices::sheetId);
    EXPECT_FALSE(area->callingSheet);
    EXPECT_EQ(area->width(), 2);
    EXPECT_EQ(area->height(), 3);
    XlOper single = record(xltypeSRef);
    // The SRef's area runs from row 1 to row 4, which gives the height of 4 checked below.
    single.val.sref = {1, XlArea{1, 4, 2, 3}};
    const auto calling = xll::readFirstArea(held, &single);
    ASSERT_TRUE(calling);
    EXPECT_TRUE(calling->callingSheet);
    EXPECT_EQ(calling->height(), 4);
    EXPECT_EQ(host.calls(xlCoerce), coerced);
    // An area built from a calling-sheet area stays an SRef, with its first row taken from the new
    // bounds.
    const xll::AreaRef part(2, 2, 2, 3, *calling);
    EXPECT_EQ(part.get()->xltype, xltypeSRef);
    EXPECT_EQ(part.get()->val.sref.area.firstRow, 2);
    XlOper number = record(xltypeNum);
    EXPECT_FALSE(xll::readFirstArea(held, &number));
    XlAreaList none{0, {}};
    XlOper noArea = record(xltypeRef);
    noArea.val.mref = {&none, host::choices::sheetId};
    // A multi-reference whose area list is empty has no first area and is refused.
    EXPECT_FALSE(xll::readFirstArea(held, &noArea));
  });
}

// tryCallHost returns the host's code, while callHost throws XllException carrying that code and
// its message. A refused call leaves no host value in the target.
TEST_F(ValuesTest, HostCallsInBothForms) {
  run([&] {
    xll::HostOper name;
    host.refuse(xlGetName, 1, xlretAbort);
    EXPECT_EQ(xll::tryCallHost(xlGetName, name), xlretAbort);
    EXPECT_FALSE(name.holdsHostValue());
    host.refuse(xlGetName, 1, xlretFailed);
    const auto e = support::caught<xll::XllException>([&] { xll::callHost(xlGetName, name); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), xlretFailed);
    EXPECT_EQ(e->message(), L"[XLL] Excel4v() returned error.");
    xll::callHost(xlGetName, name);
    EXPECT_EQ(name.view().asText(), host.addinFileName());
    // A second result replaces the first, which goes back to the host.
    const xll::Oper formula(std::string_view("=2"));
    xll::callHost(xlfEvaluate, name, formula.record());
    // Replacing the name's text gave it back through one xlFree. With no live host values left,
    // the evaluated result holds no host-allocated memory.
    EXPECT_EQ(host.calls(xlFree), 1u);
    EXPECT_EQ(host.liveHostValues(), 0u);

    xll::HostOper ref;
    const XlOper sref = xll::Oper(XlArea{1, 2, 0, 1}).record();
    ASSERT_TRUE(xll::coerceTo(ref, xltypeRef, &sref));
    const xll::ReferenceView view = ref.view().asReference();
    ASSERT_EQ(view.areas.size(), 1u);
    EXPECT_EQ(view.areas[0].lastRow, 2);
    XlOper number = record(xltypeNum);
    EXPECT_FALSE(xll::coerceTo(ref, xltypeRef, &number));
    // A refused coercion leaves the earlier reference in place.
    EXPECT_EQ(ref.view().asReference().areas.size(),
              1u);  // a refused call leaves the target
  });
}

// What Excel4v itself answers: a failure code always leaves #VALUE! in the result record; a
// service that succeeds may still deliver an error value.
TEST_F(ValuesTest, Excel4vCodesAndResults) {
  // The result record starts as a number, so each case shows whether Excel4v overwrote it.
  const xll::Oper text(std::string_view("KRNO_Nothing"));
  XlOper number = record(xltypeNum);
  number.val.num = 2.5;
  // An integer record naming xltypeRef, used as the target-type argument of xlCoerce.
  XlOper toRef = record(xltypeInt);
  toRef.val.w = xltypeRef;
  struct Case {
    const char* what;
    int function;
    std::vector<XlOper> args;
    int refusal;  // 0: not refused
    int code;
    XlOper shown;
  };
  XlOper truth = record(xltypeBool);
  truth.val.xbool = 1;
  // Three arguments to xlCoerce give xlretInvCount, and a number to coerce to a reference gives
  // xlretInvXloper. xlfRegister of an unknown procedure succeeds but still delivers #VALUE!.
  const Case cases[] = {
      {"refused", xlGetName, {}, xlretAbort, xlretAbort, xlErrorRecord(xlerrValue)},
      {"unknown function", 9999, {}, 0, xlretInvXlfn, xlErrorRecord(xlerrValue)},
      {"wrong count",
       xlCoerce,
       {number, toRef, toRef},
       0,
       xlretInvCount,
       xlErrorRecord(xlerrValue)},
      {"no reference", xlCoerce, {number, toRef}, 0, xlretInvXloper, xlErrorRecord(xlerrValue)},
      {"unknown procedure",
       xlfRegister,
       {text.record(), text.record(), text.record(), text.record()},
       0,
       xlretSuccess,
       xlErrorRecord(xlerrValue)},
      {"removed name", xlfSetName, {text.record()}, 0, xlretSuccess, truth},
  };
  run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Each refusal is armed for the one call of that case only.
      if (c.refusal != 0) host.refuse(c.function, 1, c.refusal);
      std::vector<XlOper> args = c.args;
      std::vector<XlOper*> pointers;
      for (XlOper& a : args) pointers.push_back(&a);
      XlOper result = record(xltypeNum);
      EXPECT_EQ(excel4v(c.function, &result, static_cast<int>(pointers.size()), pointers.data()),
                c.code);
      EXPECT_EQ(result.xltype, c.shown.xltype);
      EXPECT_EQ(result.val.err, c.shown.val.err);
    }
  });
}

}  // namespace

// The spreadsheet host's C interface (byte-string form), declared from its published facts: the
// value record, its kind codes and ownership bits, error and return codes, the function numbers we
// use and the callback entry point. Shared by the add-in and our substitute host.
#pragma once

#include <cstddef>
#include <cstdint>

// The host calls its add-ins, and is called back, with the stdcall convention (Win32 only).
#ifdef _WIN32
#define XLCALL_STDCALL __stdcall
#else
#define XLCALL_STDCALL
#endif

// A block of cells, zero-based and inclusive.
struct XlArea {
  std::uint16_t firstRow;
  std::uint16_t lastRow;
  std::uint8_t firstColumn;
  std::uint8_t lastColumn;
};

// count areas follow the count; the block is 2 + 6 * count bytes.
struct XlAreaList {
  std::uint16_t count;
  XlArea areas[1];
};

inline constexpr std::size_t xlAreaListSize(std::size_t count) {
  return offsetof(XlAreaList, areas) + sizeof(XlArea) * count;
}

// Opaque sheet identity, pointer sized.
using XlSheetId = std::uintptr_t;

struct XlOper;

union XlPayload {
  double num;
  unsigned char* str;  // length byte, then that many bytes, no terminator
  std::uint16_t xbool;
  std::uint16_t err;
  std::int16_t w;
  struct {
    std::uint16_t count;  // always 1
    XlArea area;
  } sref;
  struct {
    XlAreaList* areas;
    XlSheetId sheet;
  } mref;
  struct {
    XlOper* elements;  // rows * columns, row by row
    std::uint16_t rows;
    std::uint16_t columns;
  } array;
};

struct XlOper {
  XlPayload val;
  std::uint16_t xltype;
};

// Kinds.
inline constexpr std::uint16_t xltypeNum = 0x0001;
inline constexpr std::uint16_t xltypeStr = 0x0002;
inline constexpr std::uint16_t xltypeBool = 0x0004;
inline constexpr std::uint16_t xltypeRef = 0x0008;
inline constexpr std::uint16_t xltypeErr = 0x0010;
inline constexpr std::uint16_t xltypeFlow = 0x0020;
inline constexpr std::uint16_t xltypeMulti = 0x0040;
inline constexpr std::uint16_t xltypeMissing = 0x0080;
inline constexpr std::uint16_t xltypeNil = 0x0100;
inline constexpr std::uint16_t xltypeSRef = 0x0400;
inline constexpr std::uint16_t xltypeInt = 0x0800;
inline constexpr std::uint16_t xltypeBigData = 0x0802;

// Who frees what a record points to.
inline constexpr std::uint16_t xlbitXLFree = 0x1000;
inline constexpr std::uint16_t xlbitDLLFree = 0x4000;
// A kind with both ownership bits cleared.
inline constexpr std::uint16_t xlkindMask =
    static_cast<std::uint16_t>(~(xlbitXLFree | xlbitDLLFree));

// Error codes.
inline constexpr std::uint16_t xlerrNull = 0;
inline constexpr std::uint16_t xlerrDiv0 = 7;
inline constexpr std::uint16_t xlerrValue = 15;
inline constexpr std::uint16_t xlerrRef = 23;
inline constexpr std::uint16_t xlerrName = 29;
inline constexpr std::uint16_t xlerrNum = 36;
inline constexpr std::uint16_t xlerrNA = 42;

// Excel4v return codes (bits). On any of them the result record holds #VALUE!.
inline constexpr int xlretSuccess = 0;
inline constexpr int xlretAbort = 1;
inline constexpr int xlretInvXlfn = 2;
inline constexpr int xlretInvCount = 4;
inline constexpr int xlretInvXloper = 8;
inline constexpr int xlretStackOvfl = 16;
inline constexpr int xlretFailed = 32;
inline constexpr int xlretUncalced = 64;

// Function numbers: host services carry 0x4000, worksheet functions do not.
inline constexpr int xlSpecial = 0x4000;
inline constexpr int xlFree = xlSpecial | 0;
inline constexpr int xlCoerce = xlSpecial | 2;
inline constexpr int xlSheetId = xlSpecial | 4;
inline constexpr int xlSheetNm = xlSpecial | 5;
inline constexpr int xlGetName = xlSpecial | 9;
inline constexpr int xlfValue = 33;
inline constexpr int xlfText = 48;
inline constexpr int xlfSetName = 88;
inline constexpr int xlfCaller = 89;
inline constexpr int xlfRegister = 149;
inline constexpr int xlfEvaluate = 257;

// The host's callback, exported undecorated as "Excel4v" by its library "xlcall32.dll". result may
// be null.
using Excel4vProc = int(XLCALL_STDCALL*)(int function, XlOper* result, int count, XlOper* args[]);

// The kind with both ownership bits cleared: every kind test compares this.
inline std::uint16_t xlKindOf(const XlOper& record) {
  return static_cast<std::uint16_t>(record.xltype & xlkindMask);
}

constexpr XlOper xlNilRecord() {
  XlOper record{};
  record.xltype = xltypeNil;
  return record;
}

constexpr XlOper xlErrorRecord(std::uint16_t code) {
  XlOper record{};
  record.val.err = code;
  record.xltype = xltypeErr;
  return record;
}

// Entry points the add-in exports, as the host calls them.
using XlAutoOpenProc = int(XLCALL_STDCALL*)();
using XlAutoCloseProc = int(XLCALL_STDCALL*)();
using XlAutoFreeProc = void(XLCALL_STDCALL*)(XlOper*);

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(XlOper) == 16, "value record is 16 bytes on Win32");
static_assert(offsetof(XlOper, xltype) == 8, "kind follows the 8-byte payload");
static_assert(sizeof(XlPayload) == 8);
static_assert(sizeof(XlArea) == 6 && alignof(XlArea) == 2, "area is 6 bytes, 2-byte aligned");
static_assert(offsetof(XlAreaList, areas) == 2);
static_assert(offsetof(XlPayload, array.rows) == 4 && offsetof(XlPayload, array.columns) == 6);
static_assert(offsetof(XlPayload, mref.sheet) == 4);
static_assert(offsetof(XlPayload, sref.area) == 2);
#endif
static_assert(sizeof(XlArea) == 6);

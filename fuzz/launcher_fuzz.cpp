// The launcher's readers over arbitrary input, against the simulation:
// - the records of the host's disabled items (lengths that lie, odd sizes, names with nulls, any
//   case): only records at least a header long may go, every other value stays, keys are closed;
// - the whole run for an arbitrary command line, with a host that answers an arbitrary version
//   text: the exit code is one of the launcher's results, at most one message box is shown, and
//   nothing is left open, owned or unreleased.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "launcher/excel_install.h"
#include "launcher/launcher.h"
#include "tests/support/launcher_strings.h"
#include "winapi/sim/world.h"

namespace {

const std::wstring kItems = L"Software\\Microsoft\\Office\\12.0\\Excel\\Resiliency\\DisabledItems";
const CLSID kExcelClass = {0x00024500, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kApplication = {0x000208D5, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000));

std::wstring wideText(FuzzedDataProvider& in, std::size_t maxUnits) {
  std::wstring text;
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, maxUnits);
  for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
    // Mostly what a command line or a name holds; now and then any unit at all.
    text.push_back(in.ConsumeBool() ? static_cast<wchar_t>(in.ConsumeIntegral<std::uint16_t>())
                                    : static_cast<wchar_t>(in.PickValueInArray(
                                          {L'0', L'1', L'2', L'3', L'-', L'+', L' ', L'\t',
                                           L'x', L'A', L'.', L'\0', L'9'})));
  }
  return text;
}

void le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A disabled-item record: header, path, name; its two lengths true or arbitrary.
std::vector<std::uint8_t> record(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 64));
  const std::wstring path = wideText(in, 8);
  const std::wstring name =
      in.ConsumeBool() ? std::wstring(in.PickValueInArray({L"tallyhand add-in", L"TallyHand Add-In"}))
                       : wideText(in, 40);
  std::vector<std::uint8_t> bytes;
  le32(bytes, in.ConsumeIntegral<std::uint32_t>());
  const bool truthful = in.ConsumeBool();
  le32(bytes, truthful ? static_cast<std::uint32_t>(2 * path.size()) : in.ConsumeIntegral<std::uint32_t>());
  le32(bytes, truthful ? static_cast<std::uint32_t>(2 * name.size()) : in.ConsumeIntegral<std::uint32_t>());
  for (const std::wstring* text : {&path, &name})
    for (wchar_t unit : *text) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  return bytes;
}

void disabledItems(FuzzedDataProvider& in) {
  const std::wstring key = L"HKCU\\" + kItems;
  const int values = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < values; ++i) {
    const std::wstring name = in.ConsumeBool() ? std::to_wstring(i) : wideText(in, 48);
    winsim::registry().setValue(
        key, name,
        winsim::RegValue{in.ConsumeBool() ? DWORD{REG_BINARY} : in.ConsumeIntegral<DWORD>(),
                         record(in)});
  }
  // As stored: a name given twice (in any case) holds its last value.
  std::set<std::wstring> all;
  std::set<std::wstring> shortOnes;
  for (const auto& name : winsim::registry().valueNames(key)) {
    all.insert(name);
    if (winsim::registry().value(key, name)->data.size() < 12) shortOnes.insert(name);
  }
  launcher::clearDisabledItems(kItems);
  std::set<std::wstring> left;
  for (const auto& name : winsim::registry().valueNames(key)) left.insert(name);
  for (const auto& name : shortOnes)
    if (left.count(name) == 0) __builtin_trap();  // a record shorter than its header was deleted
  for (const auto& name : left)
    if (all.count(name) == 0) __builtin_trap();
}

void wholeRun(FuzzedDataProvider& in) {
  winsim::processes().setModulePath(L"C:\\Program Files\\Tallyhand\\launcher.exe");
  winsim::resources().addStringTable(kModule, 1033, stringTable(false));
  winsim::resources().addStringTable(kModule, 2052, stringTable(true));
  if (in.ConsumeBool()) {
    const std::wstring productCode = L"{90140000-0011-0000-0000-0000000FF1CE}";
    const std::wstring folder = L"C:\\Office";
    winsim::com().registerServer(L"Excel.Application", kExcelClass, kApplication);
    winsim::com().setProperty(0x188, in.ConsumeBool() ? std::wstring(L"14.0") : wideText(in, 12));
    winsim::com().setProperty(0x123, folder);
    winsim::com().setProperty(0x706, productCode);
    winsim::installer().addProduct(productCode, {{L"VBAFiles", INSTALLSTATE_LOCAL}});
    winsim::files().putFile(folder + L"\\excel.exe", {});
  }
  const std::wstring commandLine = wideText(in, 24);
  const int code = launcher::runLauncher(kModule, commandLine.c_str());
  if (code < -3 || code > 2) __builtin_trap();
  if (winsim::recorder().of("MessageBoxW").size() > 1) __builtin_trap();
  if (!winsim::handles().openKinds().empty() || winsim::com().liveObjects() != 0 ||
      winsim::com().liveStrings() != 0 || winsim::modules().loaded() != 0 ||
      winsim::mutexes().ownedHere(L"Tallyhand_LauncherMutex"))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  winsim::resetWorld();
  if (in.ConsumeBool())
    disabledItems(in);
  else
    wholeRun(in);
  if (winsim::registry().openKeys() != 0) __builtin_trap();
  return 0;
}

// The whole run over arbitrary file contents, against the simulation: it must end with 0 or -1,
// never crash, leak or hang, close everything it opened, and write nothing unless the whole
// record decoded.
#include <cstdint>
#include <string>
#include <vector>

#include "base/product.h"
#include "prefwriter/prefwriter.h"
#include "winapi/sim/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring path = L"C:\\fuzz\\prefs.bin";
  const std::wstring key = std::wstring(L"HKLM\\") + base::kProductKey;
  winsim::resetWorld();
  const std::vector<std::uint8_t> file(data, data + size);
  winsim::files().putFile(path, file);

  const int code = prefwriter::runPrefwriter(path.c_str());

  if (code != 0 && code != -1) __builtin_trap();
  if (!winsim::handles().openKinds().empty() || winsim::registry().openKeys() != 0)
    __builtin_trap();
  std::size_t writes = 0;
  for (const auto& call : winsim::recorder().of(winsim::registry()))
    if (call.function == "RegSetValueExW") ++writes;
  // Nothing here makes a registry call fail, so -1 means the file did not read or decode.
  if (code == -1 && (writes != 0 || winsim::registry().keyExists(key))) __builtin_trap();
  if (code == 0 && (writes != 15 || winsim::registry().valueNames(key).size() != 15))
    __builtin_trap();
  if (winsim::files().contents(path) != file) __builtin_trap();
  return 0;
}

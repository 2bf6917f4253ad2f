#include <cwchar>

#include "base/handles.h"
#include "base/product.h"
#include "base/regkey.h"
#include "launcher/com_error.h"
#include "launcher/excel_install.h"

namespace launcher {

#ifdef _WIN32
static_assert(sizeof(STARTUPINFOW) == 68, "the 32-bit layout CreateProcessW expects");
#endif

namespace {

// The host's _Application interface, {000208D5-0000-0000-C000-000000000046}.
const IID kApplicationIid = {0x000208D5, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr DISPID kVersion = 0x188;
constexpr DISPID kPath = 0x123;
constexpr DISPID kProductCode = 0x706;

// A property's value as a string; a failed read throws with the HRESULT and any description.
base::ScopedBstr readProperty(IDispatch* object, DISPID property) {
  DISPPARAMS noArguments = {nullptr, nullptr, 0, 0};
  base::ScopedVariant value;
  EXCEPINFO exception = {};
  HRESULT result = object->Invoke(property, IID_NULL, 0, DISPATCH_PROPERTYGET, &noArguments,
                                  value.put(), &exception, nullptr);
  if (FAILED(result)) {
    if (result == DISP_E_EXCEPTION && exception.pfnDeferredFillIn != nullptr)
      exception.pfnDeferredFillIn(&exception);
    const base::ScopedBstr source(exception.bstrSource);
    const base::ScopedBstr description(exception.bstrDescription);
    const base::ScopedBstr helpFile(exception.bstrHelpFile);
    if (result == DISP_E_EXCEPTION && exception.scode != 0) result = exception.scode;
    const BSTR text = description.get();
    throw ComException(text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring(),
                       result);
  }
  if (value.get()->vt != VT_BSTR) {
    result = VariantChangeType(value.get(), value.get(), 0, VT_BSTR);
    if (FAILED(result)) throw ComException(L"", result);
  }
  return base::ScopedBstr(value.release().bstrVal);
}

// The text up to its first null unit.
std::wstring textOf(const base::ScopedBstr& value) {
  const BSTR text = value.get();
  if (text == nullptr) return {};
  const std::wstring whole(text, SysStringLen(text));
  return whole.substr(0, whole.find(L'\0'));
}

bool supported(int major) {
  return major == 11 || major == 12 || major == 14 || major == 15;
}

}  // namespace

int parseMajorVersion(const wchar_t* text, std::size_t length) {
  int major = 0;
  for (std::size_t i = 0; i < length && text[i] != L'.'; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return -1;
    if (major > 1000) return -1;  // far past anything supported; keeps the sum in range
    major = major * 10 + (text[i] - L'0');
  }
  return major;
}

LaunchResult ExcelInstall::detectExcel() {
  CLSID application = {};
  if (FAILED(CLSIDFromProgID(L"Excel.Application", &application)))
    return LaunchResult::ExcelMissing;
  void* created = nullptr;
  if (FAILED(
          CoCreateInstance(application, nullptr, CLSCTX_LOCAL_SERVER, kApplicationIid, &created)))
    return LaunchResult::ExcelMissing;
  // Released on every path from here; nothing asks the host to close: it ends with its last
  // reference.
  const base::ComPtr<IDispatch> host(static_cast<IDispatch*>(created));
  if (!host.valid()) throw ComException(L"", E_POINTER);

  const base::ScopedBstr version = readProperty(host.get(), kVersion);
  const BSTR versionText = version.get();
  const int major =
      parseMajorVersion(versionText, versionText != nullptr ? SysStringLen(versionText) : 0);
  if (!supported(major)) return LaunchResult::UnsupportedExcel;

  std::wstring folder = textOf(readProperty(host.get(), kPath));
  std::wstring code = textOf(readProperty(host.get(), kProductCode));
  path = std::move(folder);
  productCode = std::move(code);
  return LaunchResult::Ok;
}

bool ExcelInstall::startExcel() const {
  // Written before the start is tried, so also when it then fails.
  {
    base::RegKey key;
    if (key.createForWriting(HKEY_CURRENT_USER, base::kProductKey) == ERROR_SUCCESS)
      key.setDword(L"ACTIVATE_ON_STARTUP", 1);
  }
  std::wstring program = path;
  if (!program.empty() && program.back() != L'\\') program += L'\\';
  program += L"excel.exe";

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  // The host runs on alone: nothing waits for it or watches it.
  const base::ScopedHandle processHandle(process.hProcess);
  const base::ScopedHandle threadHandle(process.hThread);
  return true;
}

}  // namespace launcher

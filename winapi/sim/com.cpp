/*
 * Simulates the part of COM and OLE Automation that the launcher uses. Tests register servers by
 * ProgID, folded to ASCII lower case, and set an answer for each dispatch identifier;
 * CLSIDFromProgID and CoCreateInstance look servers up, and each created object answers Invoke
 * from the same table. Each simulated call is first offered to the fault mechanism and then
 * recorded through com(). CoCreateInstance needs a counted CoInitialize first, and live objects
 * and strings are counted so that a test can check each one was released.
 */
#include <cstdio>
#include <map>
#include <memory>

#include "text/ascii.h"
#include "winapi/sim/com.h"
#include "winapi/sim/recorder.h"

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace winsim {

namespace {

// Strings handed out and not yet freed, with their lengths.
std::map<BSTR, std::unique_ptr<OLECHAR[]>>& liveBstrs() {
  // Each BSTR's block stays owned here until SysFreeString erases it, so a string never freed
  // still counts in liveStrings.
  static std::map<BSTR, std::unique_ptr<OLECHAR[]>> strings;
  return strings;
}

// Lengths are kept apart from the text, so SysStringLen gives the allocated length even when the
// text holds nulls; a pointer not found here reads as 0.
std::map<BSTR, UINT>& bstrLengths() {
  static std::map<BSTR, UINT> lengths;
  return lengths;
}

// An object starts with one reference, for whoever called CoCreateInstance, and deletes itself
// when Release brings the count to zero; the private destructor keeps delete out of other hands.
class AutomationObject final : public IDispatch {
 public:
  explicit AutomationObject(IID iid) : iid_(iid) { com().countObject(+1); }
  AutomationObject(const AutomationObject&) = delete;
  AutomationObject& operator=(const AutomationObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Accepts the server's own interface id as well as IDispatch and IUnknown, and hands out the
    // same pointer for all three.
    if (!(iid == iid_ || iid == IID_IDispatch || iid == IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count after this release is logged before the decrement, so it is recorded even when the
    // object is deleted below.
    com().record(ApiCall{"IUnknown::Release", {}, {}, references_ - 1});
    const ULONG left = --references_;
    // Lowering the live count is what lets a test detect an object that was never released.
    if (left == 0) {
      com().countObject(-1);
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_FAIL;
  }

  // Logged: dispatch identifier, whether the interface id is IID_NULL, locale, flags, argument
  // counts, whether a result and an exception record were given.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                   UINT*) override {
    // A null parameters pointer logs -1 for both counts, which tells it apart from a call with
    // zero arguments.
    ApiCall call{"IDispatch::Invoke",
                 {},
                 {member, iid == IID_NULL ? 1 : 0, locale, flags,
                  parameters != nullptr ? parameters->cArgs : -1,
                  parameters != nullptr ? parameters->cNamedArgs : -1, result != nullptr ? 1 : 0,
                  exception != nullptr ? 1 : 0},
                 S_OK};
    // Outcomes are decided in this order: an injected fault, then a member with no answer, then an
    // answer holding a failure, and only then a success that fills result.
    const Com::Answer* answer = com().answer(member);
    if (const auto fault = com().fault(call, E_FAIL)) {
      call.result = *fault;
    } else if (answer == nullptr) {
      call.result = DISP_E_MEMBERNOTFOUND;
    } else if (answer->result != S_OK) {
      call.result = answer->result;
      // A failure with a description, when the caller passed an exception record, becomes
      // DISP_E_EXCEPTION with the real code in scode, and the caller owns the BSTR in
      // bstrDescription; otherwise the answer's code is returned as it is.
      if (!answer->description.empty() && exception != nullptr) {
        *exception = EXCEPINFO{};
        exception->bstrDescription = SysAllocString(answer->description.c_str());
        exception->scode = answer->result;
        call.result = DISP_E_EXCEPTION;
      }
    } else if (result != nullptr) {
      VariantInit(result);
      result->vt = VT_BSTR;
      result->bstrVal =
          SysAllocStringLen(answer->text.data(), static_cast<UINT>(answer->text.size()));
    }
    return static_cast<HRESULT>(com().record(std::move(call)));
  }

 private:
  ~AutomationObject() = default;

  IID iid_;
  ULONG references_ = 1;
};

}  // namespace

// Gives braced upper-case hex in registry form. For example, Data1 0x20400 with every other field
// zero gives {00020400-0000-0000-0000-000000000000}, whose 38 characters and closing null fit the
// 40-char buffer.
std::wstring guidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Also clears the process-wide string tables, so a string left over from one test neither counts
// nor resolves in the next.
void Com::reset() {
  servers_.clear();
  answers_.clear();
  noObject_ = false;
  initialised_ = 0;
  created_ = 0;
  live_ = 0;
  liveBstrs().clear();
  bstrLengths().clear();
}

// A later registration under a ProgID that differs only in ASCII case replaces the earlier one.
void Com::registerServer(const std::wstring& progId, const CLSID& clsid, const IID& iid) {
  servers_[text::lowerAscii(progId)] = Server{clsid, iid};
}

// Each identifier holds one answer, so setting or failing it again replaces the previous one.
void Com::setProperty(DISPID id, const std::wstring& text) {
  answers_[id] = Answer{S_OK, text, L""};
}

void Com::failProperty(DISPID id, HRESULT result, const std::wstring& description) {
  answers_[id] = Answer{result, L"", description};
}

// Counts nested initialisation and returns true only for the call that takes the count from 0 to
// 1. CoInitialize turns that into S_OK and any later call into S_FALSE, so two calls give S_OK,
// then S_FALSE. A decrement at 0 is ignored, so an extra CoUninitialize cannot push the count
// below zero.
bool Com::countInitialise(int change) {
  if (change < 0 && initialised_ == 0) return false;
  initialised_ += change;
  return change > 0 && initialised_ == 1;
}

// created_ only grows until reset, and live_ never drops below zero.
void Com::countObject(int change) {
  if (change > 0) {
    ++created_;
    ++live_;
  } else if (live_ > 0) {
    --live_;
  }
}

std::size_t Com::liveStrings() const {
  return liveBstrs().size();
}

const Com::Server* Com::serverByProgId(const std::wstring& progId) const {
  const auto it = servers_.find(text::lowerAscii(progId));
  return it == servers_.end() ? nullptr : &it->second;
}

// Searches the servers one by one, so when two ProgIDs share a CLSID, the one first in lower-cased
// ProgID order wins.
const Com::Server* Com::serverByClsid(const CLSID& clsid) const {
  for (const auto& [name, server] : servers_)
    if (server.clsid == clsid) return &server;
  return nullptr;
}

const Com::Answer* Com::answer(DISPID id) const {
  const auto it = answers_.find(id);
  return it == answers_.end() ? nullptr : &it->second;
}

// One instance serves the whole process and is made on first use.
Com& com() {
  static Com instance;
  return instance;
}

}  // namespace winsim

using winsim::ApiCall;
using winsim::com;

// A non-null reserved pointer is logged as 1, and an injected fault leaves the initialisation
// count unchanged.
HRESULT CoInitialize(LPVOID reserved) {
  ApiCall call{"CoInitialize", {}, {reserved != nullptr ? 1 : 0}, S_OK};
  if (const auto fault = winsim::com().fault(call, E_OUTOFMEMORY))
    call.result = *fault;
  else
    call.result = com().countInitialise(+1) ? S_OK : S_FALSE;
  return static_cast<HRESULT>(winsim::com().record(std::move(call)));
}

// The call is logged before the count changes, even when there was nothing to undo.
void CoUninitialize() {
  winsim::com().record(ApiCall{"CoUninitialize", {}, {}, 0});
  com().countInitialise(-1);
}

// An unknown or null ProgID gives CO_E_CLASSSTRING and leaves clsid unchanged; on success clsid
// must point somewhere writable.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  ApiCall call{"CLSIDFromProgID", {winsim::argText(progId)}, {}, S_OK};
  const auto* server = progId != nullptr ? com().serverByProgId(progId) : nullptr;
  if (const auto fault = winsim::com().fault(call, CO_E_CLASSSTRING))
    call.result = *fault;
  else if (server == nullptr)
    call.result = CO_E_CLASSSTRING;
  else
    *clsid = server->clsid;
  return static_cast<HRESULT>(winsim::com().record(std::move(call)));
}

// Logged: class and interface as braced texts; outer object present, context.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object) {
  ApiCall call{"CoCreateInstance",
               {winsim::guidText(clsid), winsim::guidText(iid)},
               {outer != nullptr ? 1 : 0, context},
               S_OK};
  const auto* server = com().serverByClsid(clsid);
  // Cleared first, so every failing path leaves *object null.
  if (object != nullptr) *object = nullptr;
  // Because of this order, uninitialised COM is reported before a null out-pointer, and both a
  // missing server and a context without CLSCTX_LOCAL_SERVER give REGDB_E_CLASSNOTREG.
  if (const auto fault = winsim::com().fault(call, E_OUTOFMEMORY)) {
    call.result = *fault;
  } else if (com().initialised() == 0) {
    call.result = CO_E_NOTINITIALIZED;
  } else if (object == nullptr) {
    call.result = E_POINTER;
  } else if (server == nullptr || (context & CLSCTX_LOCAL_SERVER) == 0) {
    call.result = REGDB_E_CLASSNOTREG;
  } else if (!(iid == server->iid || iid == IID_IDispatch || iid == IID_IUnknown)) {
    call.result = E_NOINTERFACE;
  } else if (!com().givesNoObject()) {
    *object = static_cast<IDispatch*>(new winsim::AutomationObject(server->iid));
  }
  // When the world is set to give no object, the call still returns S_OK while *object stays null.
  return static_cast<HRESULT>(winsim::com().record(std::move(call)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Allocates one unit more than length for the closing null; with a null text the block is all
  // zeros of the asked length.
  auto block = std::make_unique<OLECHAR[]>(length + 1);
  for (UINT i = 0; text != nullptr && i < length; ++i) block[i] = text[i];
  block[length] = 0;
  BSTR bstr = block.get();
  winsim::liveBstrs()[bstr] = std::move(block);
  winsim::bstrLengths()[bstr] = length;
  return bstr;
}

BSTR SysAllocString(const OLECHAR* text) {
  // A null text gives a null BSTR rather than an empty one, and nothing is counted as live.
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<OLECHAR>::length(text)));
}

// Returns the stored length rather than scanning for a null, so a 3-unit string holding a zero
// still gives 3.
UINT SysStringLen(BSTR text) {
  const auto it = winsim::bstrLengths().find(text);
  return it == winsim::bstrLengths().end() ? 0 : it->second;
}

// Erasing the map entry frees the block, and an unknown or null pointer is ignored.
void SysFreeString(BSTR text) {
  winsim::liveBstrs().erase(text);
  winsim::bstrLengths().erase(text);
}

// Zeroes every field, so a BSTR held before is dropped without being freed; VariantClear frees it
// first.
void VariantInit(VARIANTARG* variant) {
  *variant = VARIANT{};
  variant->vt = VT_EMPTY;
}

// Only a BSTR payload needs freeing; other types are just reset.
HRESULT VariantClear(VARIANTARG* variant) {
  if (variant->vt == VT_BSTR) SysFreeString(variant->bstrVal);
  VariantInit(variant);
  return S_OK;
}

// Texts stay texts; numbers and nothing become their decimal text and the empty text.
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, WORD, VARTYPE type) {
  if (type != VT_BSTR) return DISP_E_TYPEMISMATCH;
  if (source->vt == VT_BSTR) {
    // Without this check, converting in place would copy the source and then free the very string
    // it copied.
    if (destination == source) return S_OK;
    // The copy is made before the destination is cleared, so a separate destination's own BSTR is
    // freed only once the copy exists.
    const BSTR copy = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    VariantClear(destination);
    destination->vt = VT_BSTR;
    destination->bstrVal = copy;
    return S_OK;
  }
  std::wstring text;
  // For example, VT_I4 with lVal -42 becomes the BSTR "-42", and VT_EMPTY becomes an empty BSTR of
  // length 0.
  if (source->vt == VT_I4)
    text = std::to_wstring(source->lVal);
  else if (source->vt != VT_EMPTY)
    return DISP_E_TYPEMISMATCH;
  VariantClear(destination);
  destination->vt = VT_BSTR;
  destination->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return S_OK;
}

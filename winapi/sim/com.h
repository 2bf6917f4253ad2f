// COM and OLE Automation: automation servers by ProgID. An instance is an IDispatch that answers
// property reads by dispatch identifier with a text, or fails.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

class Com final : public Area {
 public:
  void reset() override;

  void registerServer(const std::wstring& progId, const CLSID& clsid, const IID& iid);
  void setProperty(DISPID id, const std::wstring& text);
  // The read fails with `result`; with a description it comes as DISP_E_EXCEPTION carrying both.
  void failProperty(DISPID id, HRESULT result, const std::wstring& description = L"");
  // CoCreateInstance succeeds without handing back an object.
  void createsNoObject(bool value = true) { noObject_ = value; }

  // Leak checks: CoInitialize calls not yet balanced, objects not yet released, strings not freed.
  int initialised() const { return initialised_; }
  std::size_t instancesCreated() const { return created_; }
  std::size_t liveObjects() const { return live_; }
  std::size_t liveStrings() const;

  // Used by the simulated functions.
  struct Server {
    CLSID clsid;
    IID iid;
  };
  struct Answer {
    HRESULT result = S_OK;
    std::wstring text;
    std::wstring description;
  };
  const Server* serverByProgId(const std::wstring& progId) const;
  const Server* serverByClsid(const CLSID& clsid) const;
  const Answer* answer(DISPID id) const;
  bool givesNoObject() const { return noObject_; }
  // CoInitialize (+1) and CoUninitialize (-1); whether this was the first initialisation.
  bool countInitialise(int change);
  // An object made (+1) or destroyed (-1).
  void countObject(int change);

 private:
  int initialised_ = 0;
  std::size_t created_ = 0;
  std::size_t live_ = 0;
  std::map<std::wstring, Server> servers_;  // by folded ProgID
  std::map<DISPID, Answer> answers_;
  bool noObject_ = false;
};

Com& com();

// "{000208D5-0000-0000-C000-000000000046}"
std::wstring guidText(const GUID& guid);

}  // namespace winsim

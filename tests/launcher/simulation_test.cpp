// The leak checks the launcher's tests rely on, each shown to catch a planted leak, and the owners
// that give everything back.
#include "base/handles.h"
#include "tests/launcher/launcher_world.h"

namespace {

using namespace launcher_world;

TEST(SimulationChecks, CatchWhatWasNotGivenBack) {
  winsim::resetWorld();
  installExcel();
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  CLSID clsid = {};
  ASSERT_EQ(CLSIDFromProgID(L"Excel.Application", &clsid), S_OK);
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, kApplication, &object), S_OK);
  const BSTR text = SysAllocString(L"kept");
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, L"m");
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

  EXPECT_EQ(winsim::com().liveObjects(), 1u);
  EXPECT_EQ(winsim::com().liveStrings(), 1u);
  EXPECT_EQ(winsim::com().initialised(), 1);
  EXPECT_EQ(winsim::handles().openKinds(), std::vector<std::string>{"mutex"});
  EXPECT_TRUE(winsim::mutexes().ownedHere(L"m"));

  ReleaseMutex(mutex);
  {
    const base::ScopedHandle handle(mutex);
    const base::ComPtr<IDispatch> dispatch(static_cast<IDispatch*>(object));
    const base::ScopedBstr string(text);
  }
  CoUninitialize();
  EXPECT_EQ(winsim::com().liveObjects(), 0u);
  EXPECT_EQ(winsim::com().liveStrings(), 0u);
  EXPECT_EQ(winsim::com().initialised(), 0);
  EXPECT_TRUE(winsim::handles().openKinds().empty());
  EXPECT_FALSE(winsim::mutexes().ownedHere(L"m"));
}

}  // namespace

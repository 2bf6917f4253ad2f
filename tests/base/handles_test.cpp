/*
 * Tests the scoped holders for handles, VARIANTs and BSTRs against the simulated world. SetUp
 * resets that world before each test, so every count starts at zero. open() creates a handle
 * tagged with a kind string, and openKinds() lists the kinds still open. This lets a test see
 * exactly which handles a holder closed and which it left open.
 */
#include "base/handles.h"

#include <gtest/gtest.h>

#include <utility>

#include "winapi/sim/world.h"

namespace {

class HandleHolders : public ::testing::Test {
 protected:
  void SetUp() override { winsim::resetWorld(); }

  HANDLE open(const char* kind) { return winsim::handles().open(object_, kind); }
  static std::size_t openCount() { return winsim::handles().openKinds().size(); }

 private:
  // Every handle a test opens refers to this one object; only the kind string tells the handles
  // apart.
  std::shared_ptr<winsim::KernelObject> object_ = std::make_shared<winsim::KernelObject>();
};

TEST_F(HandleHolders, CloseWhatTheyHoldAndNothingElse) {
  {
    base::ScopedHandle mutex(open("mutex"));
    base::ScopedFile file(open("file"));
    base::ScopedHandle none(nullptr);
    base::ScopedFile noFile(INVALID_HANDLE_VALUE);
    base::ScopedHandle empty;
    EXPECT_FALSE(empty.valid());
    // Only the mutex and the file were opened: a holder given nullptr, INVALID_HANDLE_VALUE or
    // nothing counts as empty.
    EXPECT_EQ(openCount(), 2u);
  }
  EXPECT_EQ(openCount(), 0u);
  SetLastError(0);
  // An invalid holder never reached CloseHandle: it would have set ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(HandleHolders, MovingPassesTheHandleOnToBeClosedOnce) {
  base::ScopedHandle outer;
  {
    base::ScopedHandle first(open("first"));
    base::ScopedHandle second(std::move(first));
    EXPECT_FALSE(first.valid());
    outer = std::move(second);
    EXPECT_FALSE(second.valid());
  }
  // After the inner scope, only outer still holds "first"; the moved-from holders closed nothing.
  EXPECT_EQ(openCount(), 1u);
  // Taking another's handle gives back the one held before.
  outer = base::ScopedHandle(open("third"));
  EXPECT_EQ(winsim::handles().openKinds(), std::vector<std::string>{"third"});
  outer.reset();
  EXPECT_EQ(openCount(), 0u);
}

TEST_F(HandleHolders, ResetReleaseAndPut) {
  base::ScopedHandle holder(open("first"));
  holder.reset(open("second"));
  EXPECT_EQ(winsim::handles().openKinds(), std::vector<std::string>{"second"});

  const HANDLE released = holder.release();
  EXPECT_FALSE(holder.valid());
  EXPECT_EQ(openCount(), 1u);
  EXPECT_TRUE(CloseHandle(released));

  holder.reset(open("before"));
  // put closes the handle held before it returns the slot, so "before" is already gone when the
  // slot is filled.
  HANDLE* out = holder.put();
  EXPECT_EQ(openCount(), 0u) << "put gives back what was held before the call fills it";
  *out = open("filled");
  EXPECT_EQ(holder.get(), *out);
  holder.reset();
  EXPECT_EQ(openCount(), 0u);
}

TEST_F(HandleHolders, ClosingKeepsTheCallersLastError) {
  // A value that is no handle: CloseHandle fails on it and sets ERROR_INVALID_HANDLE.
  base::ScopedHandle stale(reinterpret_cast<HANDLE>(0x4321));
  SetLastError(ERROR_ACCESS_DENIED);
  stale.reset();
  // reset saves the caller's last error and restores it after CloseHandle fails, so
  // ERROR_ACCESS_DENIED survives.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(HandleHolders, VariantIsClearedWhenFilledAgainAndAtScopeEnd) {
  {
    base::ScopedVariant value;
    EXPECT_EQ(value.get()->vt, VT_EMPTY);
    VARIANT* out = value.put();
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(L"first", 5);
    // A second put clears the variant and frees the "first" string, which is why only one string
    // is live.
    out = value.put();
    EXPECT_EQ(out->vt, VT_EMPTY);
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(L"second", 6);
    EXPECT_EQ(winsim::com().liveStrings(), 1u);
  }
  EXPECT_EQ(winsim::com().liveStrings(), 0u);

  base::ScopedVariant value;
  value.put()->vt = VT_BSTR;
  value.get()->bstrVal = SysAllocStringLen(L"kept", 4);
  // release hands over the VARIANT and leaves the holder VT_EMPTY. ScopedBstr takes ownership of
  // the string, so it is freed when text goes out of scope.
  const base::ScopedBstr text(value.release().bstrVal);
  EXPECT_EQ(value.get()->vt, VT_EMPTY);
  EXPECT_EQ(SysStringLen(text.get()), 4u);
}

}  // namespace

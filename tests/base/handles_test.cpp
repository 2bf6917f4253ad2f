#include "base/handles.h"

#include <gtest/gtest.h>

#include "winapi/sim/world.h"

namespace {

TEST(HandleHolders, CloseWhatTheyHoldAndNothingElse) {
  winsim::resetWorld();
  auto object = std::make_shared<winsim::KernelObject>();
  {
    base::ScopedHandle mutex(winsim::handles().open(object, "mutex"));
    base::ScopedFile file(winsim::handles().open(object, "file"));
    base::ScopedHandle none(nullptr);
    base::ScopedFile noFile(INVALID_HANDLE_VALUE);
    EXPECT_EQ(winsim::handles().openKinds().size(), 2u);
  }
  EXPECT_TRUE(winsim::handles().openKinds().empty());
  SetLastError(0);
  // An invalid holder never reached CloseHandle: it would have set ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace

/*
 * Checks on real event and file handles that UniqueHandle closes without disturbing the last
 * error, empties its source on a move and treats a failed open as holding nothing.
 */
#include "framework/unique_resource.h"

#include <gtest/gtest.h>

#include <utility>

namespace fw {
namespace {

TEST(UniqueHandle, ResetKeepsLastErrorAndMoveTransfers) {
  UniqueHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  ::SetLastError(ERROR_ACCESS_DENIED);
  event.reset();
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
  EXPECT_FALSE(event);

  UniqueHandle first(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const HANDLE raw = first.get();
  UniqueHandle second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(raw, second.get());
}

TEST(UniqueHandle, InvalidHandleValueIsNotValid) {
  UniqueHandle file(::CreateFileA("Z:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, file.get());
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, which is not null, so a null check
  // alone would pass it.
  EXPECT_FALSE(file);
}

}  // namespace
}  // namespace fw

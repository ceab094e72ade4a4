#include "framework/reg_key.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace fw {
namespace {

using testing_support::HrOk;
using testing_support::ScratchKey;

TEST(RegKey, OpenFailureChangesNothing) {
  ScratchKey scratch;
  RegKey key;
  ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch.path())));
  const HKEY before = key.get();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            key.Open(HKEY_CURRENT_USER, scratch.path() + "\\missing"));
  EXPECT_EQ(before, key.get());
}

TEST(RegKey, ReadsStringsWithAndWithoutNul) {
  ScratchKey scratch;
  RegKey key;
  ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch.path())));
  ASSERT_TRUE(HrOk(key.WriteString("bare", "abc", /*terminate=*/false)));
  ASSERT_TRUE(HrOk(key.WriteString("terminated", "abc")));
  ASSERT_TRUE(HrOk(key.WriteDword("number", 7)));
  // Raw data without a terminator, as older writers left it.
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), L"raw", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(L"xyzXXXX"), 6));

  std::string text = "unchanged";
  EXPECT_TRUE(HrOk(key.ReadString("bare", &text)));
  EXPECT_EQ("abc", text);
  EXPECT_TRUE(HrOk(key.ReadString("terminated", &text)));
  EXPECT_EQ("abc", text);
  EXPECT_TRUE(HrOk(key.ReadString("raw", &text)));
  EXPECT_EQ("xyz", text);
  text = "unchanged";
  EXPECT_FALSE(HrOk(key.ReadString("number", &text)));
  EXPECT_FALSE(HrOk(key.ReadString("missing", &text)));
  EXPECT_EQ("unchanged", text);
  DWORD number = 0;
  EXPECT_TRUE(HrOk(key.ReadDword("number", &number)));
  EXPECT_EQ(7u, number);
}

TEST(RegKey, DeleteTreeRemovesSubkeysAndReportsAbsence) {
  ScratchKey scratch;
  RegKey key;
  ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch.path() + "\\a\\b\\c")));
  ASSERT_TRUE(HrOk(key.WriteString("v", "1")));
  key = RegKey();
  EXPECT_EQ(S_OK, RegKey::DeleteTree(HKEY_CURRENT_USER, scratch.path() + "\\a"));
  EXPECT_FALSE(HrOk(key.Open(HKEY_CURRENT_USER, scratch.path() + "\\a")));
  EXPECT_EQ(S_FALSE, RegKey::DeleteTree(HKEY_CURRENT_USER, scratch.path() + "\\a"));
}

}  // namespace
}  // namespace fw

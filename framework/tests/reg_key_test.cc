/*
 * Runs RegKey against the real registry: tests write values through the class or the plain API,
 * read them back, and check that failed calls leave their outputs alone. Most of them work in
 * HKEY_CURRENT_USER at the path of a ScratchKey, which is declared before the key and so outlives
 * it. The test of registry views writes to HKEY_LOCAL_MACHINE and needs the rights for that. Where
 * absence matters, results are compared with S_FALSE exactly, because that is a success code too.
 */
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
  // The old handle must survive a failed Open, so its value is kept for comparison.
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
  // Six bytes are three UTF-16 units, so only "xyz" was stored and no X may appear.
  EXPECT_TRUE(HrOk(key.ReadString("raw", &text)));
  EXPECT_EQ("xyz", text);
  // Reset so that the next two failures, a wrong type and a missing value, can be seen to leave it
  // alone.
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
  // Create also makes the missing levels "a" and "b" on the way to "c".
  ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch.path() + "\\a\\b\\c")));
  ASSERT_TRUE(HrOk(key.WriteString("v", "1")));
  // Drops the handle to "c", so that this test holds no key open inside the tree it deletes.
  key = RegKey();
  EXPECT_EQ(S_OK, RegKey::DeleteTree(HKEY_CURRENT_USER, scratch.path() + "\\a"));
  EXPECT_FALSE(HrOk(key.Open(HKEY_CURRENT_USER, scratch.path() + "\\a")));
  EXPECT_EQ(S_FALSE, RegKey::DeleteTree(HKEY_CURRENT_USER, scratch.path() + "\\a"));
}

// Bounded reads: a value that does not fit fails and leaves the output alone.
TEST(RegKey, BoundedReadsOfRawData) {
  ScratchKey scratch;
  RegKey key;
  ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch.path())));
  // The explicit length keeps the NUL and what follows; from the literal alone the string would
  // end at "ab".
  const std::string binary("ab\0cd", 5);
  ASSERT_TRUE(HrOk(key.WriteBytes("bin", REG_BINARY, binary.data(), 5)));
  ASSERT_TRUE(HrOk(key.WriteString("bare", "text", /*terminate=*/false)));
  ASSERT_TRUE(HrOk(key.WriteBytes("odd", REG_BINARY, "abc", 3)));
  struct Case {
    const char* name;
    DWORD max_bytes;
    // Both reads share this result, because the limit applies to the stored data and not to the
    // text. With a limit of 4, "bin" fails in ReadText as well, although "ab" would fit.
    HRESULT bytes_hr;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"bin", 5, S_OK, binary, "ab"},
      {"bin", 4, HRESULT_FROM_WIN32(ERROR_MORE_DATA), "left", "left"},
      // The narrow call converts the text and adds a NUL of its own.
      {"bare", 5, S_OK, std::string("text\0", 5), "text"},
      {"missing", 9, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "left", "left"},
  };
  for (const Case& c : cases) {
    std::string bytes = "left";
    std::string text = "left";
    DWORD type = 99;
    EXPECT_EQ(key.ReadBytes(c.name, c.max_bytes, &bytes, &type), c.bytes_hr) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
    EXPECT_EQ(key.ReadText(c.name, c.max_bytes, &text), c.bytes_hr) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    // A value too large for the limit still exists; only the missing one gives false.
    EXPECT_EQ(key.HasValue(c.name), c.bytes_hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
  std::wstring wide = L"left";
  // Three bytes are not a whole number of two-byte units; the limit of 16 is not what fails here.
  EXPECT_EQ(key.ReadWideBytes("odd", 16, &wide), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  // "bare" is a REG_SZ value, so its type is refused.
  EXPECT_EQ(key.ReadMultiString("bare", 64, &wide), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_EQ(wide, L"left");
}

TEST(RegKey, MultiStringsKeepEveryUnit) {
  ScratchKey scratch;
  RegKey key;
  ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch.path())));
  // Eight units with an empty string in the middle: a reader that stops at the first double NUL
  // would lose the last character.
  const std::wstring data(L"\u00e9t\u00e9\0\0\u65e5\0\0", 8);
  ASSERT_TRUE(HrOk(key.WriteMultiString("m", data)));
  std::wstring read;
  EXPECT_TRUE(HrOk(key.ReadMultiString("m", 64, &read)));
  EXPECT_TRUE(read == data);
  // The limit counts bytes: the eight units take 16, so 8 is too small.
  EXPECT_EQ(key.ReadMultiString("m", 8, &read), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
}

TEST(RegKey, EnumeratesAndDeletes) {
  ScratchKey scratch;
  RegKey key;
  ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch.path())));
  // The temporary key closes at the end of the statement, leaving both levels in place without an
  // open handle.
  ASSERT_TRUE(HrOk(RegKey().Create(key.get(), "child\\grandchild")));
  ASSERT_TRUE(HrOk(key.WriteDword("v", 1)));
  std::string name;
  EXPECT_TRUE(HrOk(key.EnumSubkey(0, &name)));
  EXPECT_EQ(name, "child");
  EXPECT_EQ(key.EnumSubkey(1, &name), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(HrOk(key.EnumValue(0, &name)));
  EXPECT_EQ(name, "v");
  EXPECT_EQ(key.EnumValue(1, &name), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));

  EXPECT_EQ(key.DeleteValue("v"), S_OK);
  EXPECT_EQ(key.DeleteValue("v"), S_FALSE);
  // The refusal must leave "child" in place, since the next deletion goes through it.
  EXPECT_FALSE(HrOk(RegKey::DeleteKey(key.get(), "child")));  // it has a subkey
  EXPECT_EQ(RegKey::DeleteKey(key.get(), "child\\grandchild"), S_OK);
  EXPECT_EQ(RegKey::DeleteKey(key.get(), "child\\grandchild"), S_FALSE);
}

// A key made in the 32-bit view lives apart from the 64-bit one.
TEST(RegKey, ViewsAreExplicit) {
  ScratchKey scratch;
  // Takes the last part of the scratch path, so "x\\y\\name" gives "Software\\name". The key has
  // to be below Software, where the two views are kept apart.
  const std::string path = "Software\\" + scratch.path().substr(scratch.path().rfind('\\') + 1);
  RegKey key;
  ASSERT_TRUE(HrOk(key.Create(HKEY_LOCAL_MACHINE, path, KEY_READ | KEY_WRITE, RegView::k32Bit)));
  key = RegKey();
  EXPECT_TRUE(HrOk(key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ, RegView::k32Bit)));
  EXPECT_FALSE(HrOk(RegKey().Open(HKEY_LOCAL_MACHINE, path, KEY_READ, RegView::k64Bit)));
  key = RegKey();
  // The order matters: the 64-bit deletion must find nothing and leave the 32-bit key alone, which
  // the S_OK of the next deletion proves.
  EXPECT_EQ(RegKey::DeleteTree(HKEY_LOCAL_MACHINE, path, RegView::k64Bit), S_FALSE);
  EXPECT_EQ(RegKey::DeleteTree(HKEY_LOCAL_MACHINE, path, RegView::k32Bit), S_OK);
  EXPECT_FALSE(HrOk(key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ, RegView::k32Bit)));
}

}  // namespace
}  // namespace fw

/*
 * Runs the registry helpers against real keys below HKEY_CURRENT_USER and checks both their result
 * codes and what they leave in the output arguments. The tests set up values through fw::RegKey,
 * call a helper, then look at the registry again through fw::RegKey or KeyExists, so a helper is
 * not judged by its own counterpart alone. Many outputs start with a marker such as "stale",
 * "kept" or 7, which tells an output that was cleared from one that was never touched. Message
 * boxes go to a recorder instead of the screen.
 */
#include "common/registry_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/error_box.h"
#include "framework/message_box.h"
#include "framework/strings.h"
#include "testing/test_support.h"

namespace common {
namespace {

using testing_support::KeyExists;
using testing_support::ScratchKey;

// Needs Create to make missing levels too, as one test writes P\Q\R in a single call. A failed
// ASSERT leaves only this helper; the calling test goes on.
void SetRaw(HKEY root, const std::string& path, const std::string& name, DWORD type,
            const void* data, DWORD size) {
  fw::RegKey key;
  ASSERT_TRUE(SUCCEEDED(key.Create(root, path, KEY_ALL_ACCESS)));
  ASSERT_TRUE(SUCCEEDED(key.WriteBytes(name, type, data, size)));
}

void SetText(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
  // The extra byte stores the terminator with the text. Data without one has to go through SetRaw.
  SetRaw(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// Collects the message boxes shown while it lives.
class MessageBoxRecorder {
 public:
  struct Box {
    std::string text;
    std::string caption;
    UINT type;
  };
  // The hook holds this object's address, so the recorder must stay where it was built. IDOK is
  // what the caller would get from a user who closes the box.
  MessageBoxRecorder() {
    fw::SetMessageBoxHookForTesting([this](const std::string& text, const std::string& caption,
                                           UINT type) {
      boxes_.push_back({text, caption, type});
      return IDOK;
    });
  }
  // Clears the hook instead of restoring an earlier one, so two recorders must not overlap: the
  // end of the inner one would leave the outer one deaf.
  ~MessageBoxRecorder() { fw::SetMessageBoxHookForTesting(nullptr); }
  const std::vector<Box>& boxes() const { return boxes_; }

 private:
  std::vector<Box> boxes_;
};

TEST(RootNamesTest, MapsNamesExactly) {
  // HKAR and HKEY_AUTO_ROOT have no fixed root: they stand for the one passed as second argument
  // and give null without it. The other names ignore that argument. A different case or a trailing
  // blank makes a name unknown.
  const HKEY automatic = HKEY_LOCAL_MACHINE;
  struct Case {
    const char* name;
    HKEY without_automatic;
    HKEY with_automatic;
  } cases[] = {
      {"HKLM", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE},
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE},
      {"HKCU", HKEY_CURRENT_USER, HKEY_CURRENT_USER},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, HKEY_CURRENT_USER},
      {"HKCR", HKEY_CLASSES_ROOT, HKEY_CLASSES_ROOT},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, HKEY_CLASSES_ROOT},
      {"HKAR", nullptr, automatic},
      {"HKEY_AUTO_ROOT", nullptr, automatic},
      {"hklm", nullptr, nullptr},
      {"HKLM ", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RootFromName(c.name), c.without_automatic) << c.name;
    EXPECT_EQ(RootFromName(c.name, automatic), c.with_automatic) << c.name;
  }
  EXPECT_STREQ(RootToName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
  EXPECT_STREQ(RootToName(HKEY_CURRENT_USER), "HKEY_CURRENT_USER");
  EXPECT_STREQ(RootToName(HKEY_CLASSES_ROOT), "HKEY_CLASSES_ROOT");
  // Valid roots outside the three known ones share the text for an unknown root, so RootToName
  // cannot always be reversed.
  EXPECT_STREQ(RootToName(HKEY_USERS), "HKEY_UNKNOWN");
  EXPECT_STREQ(RootToName(nullptr), "HKEY_UNKNOWN");
}

class PathReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = scratch_.path() + "\\X";
    SetText(HKEY_CURRENT_USER, key_, "Y", "value of y");
    SetText(HKEY_CURRENT_USER, key_, "", "default text");
    // Stored lowest byte first, as 78 56 34 12. Read as text, those bytes are what StringByPath
    // expects from N.
    const DWORD number = 0x12345678;
    SetRaw(HKEY_CURRENT_USER, key_, "N", REG_DWORD, &number, sizeof(number));
  }
  ScratchKey scratch_;
  std::string key_;
};

TEST_F(PathReadTest, StringByPath) {
  // The last backslash separates key and value name, so a path that ends in one reads the default
  // value. A path with fewer than two backslashes is invalid. An unknown root, a missing key and a
  // missing value all give S_FALSE, and HKAR counts as unknown because no automatic root is
  // passed. In each failing case the text is emptied.
  struct Case {
    std::string path;
    HRESULT result;
    std::string text;
  } cases[] = {
      {"HKCU\\" + key_ + "\\Y", S_OK, "value of y"},
      {"HKEY_CURRENT_USER\\" + key_ + "\\Y", S_OK, "value of y"},
      {"HKCU\\" + key_ + "\\", S_OK, "default text"},
      {"HKCU\\" + key_ + "\\N", S_OK, "\x78\x56\x34\x12"},
      {"HKCU\\Software", E_INVALIDARG, ""},
      {"HKCU", E_INVALIDARG, ""},
      {"hkcu\\" + key_ + "\\Y", S_FALSE, ""},
      {"HKAR\\" + key_ + "\\Y", S_FALSE, ""},
      {"HKCU\\" + key_ + "\\Missing", S_FALSE, ""},
      {"HKCU\\" + key_ + "\\NoSuchKey\\Y", S_FALSE, ""},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(GetRegistryStringByPath(c.path, &text), c.result) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
}

TEST_F(PathReadTest, StringByPathEndsUnterminatedDataAtBufferSize) {
  // Exactly kPathValueSize bytes without a terminator still fit and come back whole; one byte more
  // is refused. The second read starts with text still full, so the empty result shows that it was
  // cleared and not cut.
  const std::string full(kPathValueSize, 'a');
  SetRaw(HKEY_CURRENT_USER, key_, "Full", REG_BINARY, full.data(), kPathValueSize);
  const std::string over(kPathValueSize + 1, 'b');
  SetRaw(HKEY_CURRENT_USER, key_, "Over", REG_BINARY, over.data(), kPathValueSize + 1);
  std::string text;
  EXPECT_EQ(GetRegistryStringByPath("HKCU\\" + key_ + "\\Full", &text), S_OK);
  EXPECT_EQ(text, full);
  EXPECT_EQ(GetRegistryStringByPath("HKCU\\" + key_ + "\\Over", &text), S_FALSE);
  EXPECT_EQ(text, "");
}

TEST_F(PathReadTest, DwordByPath) {
  // Unlike the string reader, this one leaves the output alone when it fails, so 7 survives. Y
  // holds ten characters and a terminator, 11 bytes, which do not fit a DWORD.
  struct Case {
    std::string path;
    HRESULT result;
    DWORD number;
  } cases[] = {
      {"HKCU\\" + key_ + "\\N", S_OK, 0x12345678},
      {"HKCU\\" + key_ + "\\Missing", S_FALSE, 7},
      {"hkcu\\" + key_ + "\\N", S_FALSE, 7},
      {"HKCU\\Software", E_INVALIDARG, 7},
      {"HKCU\\" + key_ + "\\Y", S_FALSE, 7},  // longer than four bytes
  };
  for (const Case& c : cases) {
    DWORD number = 7;
    EXPECT_EQ(GetRegistryDWORDByPath(c.path, &number), c.result) << c.path;
    EXPECT_EQ(number, c.number) << c.path;
  }
}

TEST(RecordPathTest, Parses) {
  // Neither a real root nor null, because null is a result of its own: HKAR without an automatic
  // root parses successfully and gives a null root, which the caller has to check for.
  const HKEY kUntouched = reinterpret_cast<HKEY>(1);
  // HKCU\Software\X\Y* splits into the root, the key Software\X and the value Y, and the star sets
  // recursive. On failure key and value keep their old text, but root and recursive may already be
  // written. Without any backslash, as in Software*, root stays untouched and recursive becomes
  // false in spite of the star.
  struct Case {
    const char* path;
    HKEY automatic;
    bool result;
    HKEY root;
    const char* key;
    const char* value;
    bool recursive;
  } cases[] = {
      {"HKCU\\Software\\X\\Y*", nullptr, true, HKEY_CURRENT_USER, "Software\\X", "Y", true},
      {"HKCU\\Software\\X\\*", nullptr, true, HKEY_CURRENT_USER, "Software\\X", "", true},
      {"HKLM\\Software\\X\\Y", nullptr, true, HKEY_LOCAL_MACHINE, "Software\\X", "Y", false},
      {"HKEY_CLASSES_ROOT\\a\\b\\c", nullptr, true, HKEY_CLASSES_ROOT, "a\\b", "c", false},
      {"HKAR\\Software\\X\\Y", nullptr, true, nullptr, "Software\\X", "Y", false},
      {"HKAR\\Software\\X\\Y*", HKEY_LOCAL_MACHINE, true, HKEY_LOCAL_MACHINE, "Software\\X", "Y",
       true},
      {"HKCU\\Software*", nullptr, false, HKEY_CURRENT_USER, "old", "old", true},
      {"HKCU\\\\*", nullptr, false, HKEY_CURRENT_USER, "old", "old", true},  // no key part
      {"HKCU\\\\Y", nullptr, false, HKEY_CURRENT_USER, "old", "old", false},
      {"Software*", nullptr, false, kUntouched, "old", "old", false},
  };
  for (const Case& c : cases) {
    HKEY root = kUntouched;
    std::string key = "old";
    std::string value = "old";
    // Starts as the opposite of the expected value, so the check passes only if the parser writes
    // it, even when it fails.
    bool recursive = !c.recursive;
    EXPECT_EQ(ParseRegistryEntryPath(c.path, &root, &key, &value, &recursive, c.automatic),
              c.result)
        << c.path;
    EXPECT_EQ(root, c.root) << c.path;
    EXPECT_EQ(key, c.key) << c.path;
    EXPECT_EQ(value, c.value) << c.path;
    EXPECT_EQ(recursive, c.recursive) << c.path;
  }
}

TEST(RegistryStringTest, ReadsIntoBufferAndShowsNothing) {
  ScratchKey scratch;
  SetText(HKEY_CURRENT_USER, scratch.path(), "V", "abcdef");
  char buffer[16];
  // Seven bytes are just enough for six characters and the terminator.
  EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, scratch.path(), "V", buffer, 7), S_OK);
  EXPECT_STREQ(buffer, "abcdef");
  // Six characters and their terminator do not fit in six bytes.
  EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, scratch.path(), "V", buffer, 6),
            HRESULT_FROM_WIN32(ERROR_MORE_DATA));
  EXPECT_STREQ(buffer, "");

  // Data without a terminator (any type is read) ends at its length.
  SetRaw(HKEY_CURRENT_USER, scratch.path(), "Raw", REG_BINARY, "ghijkl", 6);
  // Filled with z so that a terminator the function failed to add would show as extra letters.
  std::memset(buffer, 'z', sizeof(buffer));
  EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, scratch.path(), "Raw", buffer, 7), S_OK);
  EXPECT_STREQ(buffer, "ghijkl");

  // A missing key leaves the buffer as it was, while a missing value, read below, empties it. Both
  // return S_FALSE, so the result alone does not tell them apart.
  std::strcpy(buffer, "kept");
  EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, scratch.path() + "\\None", "V", buffer,
                              sizeof(buffer)),
            S_FALSE);
  EXPECT_STREQ(buffer, "kept");

  MessageBoxRecorder recorder;
  EXPECT_EQ(GetRegistryString(HKEY_CURRENT_USER, scratch.path(), "Missing", buffer,
                              sizeof(buffer)),
            S_FALSE);
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(recorder.boxes().empty());
}

TEST(RegistryStringTest, WritesWithoutTerminatorAndLimitsLength) {
  ScratchKey scratch;
  // A length of -1 takes the whole text. A length past its end is limited to the text, so 50
  // stores the three characters of abc and nothing from the memory behind them.
  struct Case {
    const char* name;
    const char* text;
    int length;
    const char* stored;
  } cases[] = {
      {"All", "abcdef", -1, "abcdef"},
      {"Cut", "abcdef", 3, "abc"},
      {"TooLong", "abc", 50, "abc"},
      {"Empty", "", -1, ""},
  };
  for (const Case& c : cases) {
    // Nothing has made the key W before the first pass, so the function has to create it.
    EXPECT_EQ(SetRegistryString(HKEY_CURRENT_USER, scratch.path() + "\\W", c.name, c.text, c.length),
              S_OK);
    fw::RegKey key;
    ASSERT_TRUE(SUCCEEDED(key.Open(HKEY_CURRENT_USER, scratch.path() + "\\W")));
    std::wstring data;
    DWORD type = 0;
    EXPECT_TRUE(SUCCEEDED(key.ReadWideBytes(c.name, 128, &data, &type)));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Widening character by character is enough because the stored texts are plain ASCII.
    const std::wstring expected(c.stored, c.stored + std::strlen(c.stored));
    // Wine may append a NUL of its own; nothing else may follow the text.
    EXPECT_EQ(data.substr(0, expected.size()), expected);
    EXPECT_LE(data.size(), expected.size() + 1) << c.name;
  }
}

TEST(DeleteKeyRecursiveTest, RemovesThreeLevelsAndLeavesSiblings) {
  ScratchKey scratch;
  const std::string top = scratch.path() + "\\Top";
  SetText(HKEY_CURRENT_USER, top, "v", "1");
  // The registry refuses to delete a key that still has subkeys, so B and B2 must go before A, and
  // A before Top. Two keys side by side also catch an enumeration that skips one after its
  // neighbour is deleted.
  SetText(HKEY_CURRENT_USER, top + "\\A", "v", "2");
  SetText(HKEY_CURRENT_USER, top + "\\A\\B", "v", "3");
  SetText(HKEY_CURRENT_USER, top + "\\A\\B2", "v", "3");
  SetText(HKEY_CURRENT_USER, top + "\\C", "", "");
  SetText(HKEY_CURRENT_USER, scratch.path() + "\\Sibling", "v", "4");

  EXPECT_EQ(DeleteKeyRecursive(HKEY_CURRENT_USER, top), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, top));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, scratch.path() + "\\Sibling"));
}

TEST(DeleteKeyRecursiveTest, WorksBelowAnOpenKey) {
  ScratchKey scratch;
  SetText(HKEY_CURRENT_USER, scratch.path() + "\\P\\Q\\R", "v", "1");
  fw::RegKey parent;
  // The first argument may be an opened key as well as a predefined root; the path is then
  // relative to it.
  ASSERT_TRUE(SUCCEEDED(parent.Open(HKEY_CURRENT_USER, scratch.path(), KEY_ALL_ACCESS)));
  EXPECT_EQ(DeleteKeyRecursive(parent.get(), "P"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, scratch.path() + "\\P"));
}

TEST(DeleteKeyRecursiveTest, MissingOrEmptyPathChangesNothing) {
  ScratchKey scratch;
  SetText(HKEY_CURRENT_USER, scratch.path() + "\\Kept", "v", "1");
  EXPECT_EQ(DeleteKeyRecursive(HKEY_CURRENT_USER, scratch.path() + "\\Missing"), S_FALSE);
  fw::RegKey scratch_key;
  ASSERT_TRUE(SUCCEEDED(scratch_key.Open(HKEY_CURRENT_USER, scratch.path(), KEY_ALL_ACCESS)));
  // An empty path would name the open key (or a whole root) itself.
  EXPECT_EQ(DeleteKeyRecursive(scratch_key.get(), ""), E_INVALIDARG);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, scratch.path() + "\\Kept"));
}

class LegacyProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes the last part of the scratch path, so the product name varies with the scratch key.
    // Without a backslash, npos + 1 would be 0 and the whole path would be used.
    product_ = "RecordsTest." + scratch_.path().substr(scratch_.path().rfind('\\') + 1);
  }
  // The product keys lie below kLegacyProductRoot, not below the scratch key, so they are deleted
  // here. TearDown also runs after a failed ASSERT.
  void TearDown() override {
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, std::string(kLegacyProductRoot) + "\\" + product_);
  }
  ScratchKey scratch_;
  std::string product_;
};

TEST_F(LegacyProductTest, SetGetDelete) {
  EXPECT_EQ(SetLegacyProductString(HKEY_CURRENT_USER, product_, "", "KVB", "c:\\a.dga"), S_OK);
  // The length 4 cuts c:\home to c:\h, which the read below expects.
  EXPECT_EQ(SetLegacyProductString(HKEY_CURRENT_USER, product_, "Sub", "HomeDir", "c:\\home", 4),
            S_OK);
  std::string text = "stale";
  EXPECT_EQ(GetLegacyProductString(HKEY_CURRENT_USER, product_, "", "KVB", &text), S_OK);
  EXPECT_EQ(text, "c:\\a.dga");
  EXPECT_EQ(GetLegacyProductString(HKEY_CURRENT_USER, product_, "Sub", "HomeDir", &text), S_OK);
  EXPECT_EQ(text, "c:\\h");
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER,
                        std::string(kLegacyProductRoot) + "\\" + product_ + "\\Sub"));

  EXPECT_EQ(GetLegacyProductString(HKEY_CURRENT_USER, product_, "", "Missing", &text), S_FALSE);
  EXPECT_EQ(text, "");
  // As with GetRegistryString, a missing value empties the text but a missing key leaves it.
  text = "kept";
  EXPECT_EQ(GetLegacyProductString(HKEY_CURRENT_USER, product_, "NoKey", "KVB", &text), S_FALSE);
  EXPECT_EQ(text, "kept");

  // Without a product the family key, which holds every product, stays.
  EXPECT_EQ(DeleteLegacyProductKey(HKEY_CURRENT_USER, "", ""), E_INVALIDARG);
  // An empty product is refused even with a subkey given; joined to the root, that subkey could
  // name the product key itself.
  EXPECT_EQ(DeleteLegacyProductKey(HKEY_CURRENT_USER, "", product_), E_INVALIDARG);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::string(kLegacyProductRoot) + "\\" + product_));

  EXPECT_EQ(DeleteLegacyProductKey(HKEY_CURRENT_USER, product_, ""), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(kLegacyProductRoot) + "\\" + product_));
}

TEST_F(LegacyProductTest, OverlongPathNeverReachesRegistry) {
  EXPECT_EQ(SetLegacyProductString(HKEY_CURRENT_USER, product_, "", "v", "1"), S_OK);
  const std::string prefix = std::string(kLegacyProductRoot) + "\\" + product_;
  // The subkey makes the path one character too long; a cut path would be
  // the existing product key or a key below it.
  std::string subkey(kLegacyPathSize - prefix.size() - 1, 's');
  // Puts a backslash at 99, 199 and so on, which gives parts of 99 characters, below the
  // registry's limit of 255 for a key name. Only the total length can then be the cause of the
  // error. The bound keeps the last character from being a backslash.
  for (size_t i = 99; i + 1 < subkey.size(); i += 100) subkey[i] = '\\';  // key names stay short
  MessageBoxRecorder recorder;
  EXPECT_EQ(SetLegacyProductString(HKEY_CURRENT_USER, product_, subkey, "v", "2"),
            HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(recorder.boxes().empty());
  fw::RegKey product_key;
  ASSERT_TRUE(SUCCEEDED(product_key.Open(HKEY_CURRENT_USER, prefix)));
  std::string first_subkey;
  // No first subkey means that no shortened form of the path was created below the product key.
  EXPECT_EQ(product_key.EnumSubkey(0, &first_subkey), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));

  std::string text = "kept";
  EXPECT_EQ(GetLegacyProductString(HKEY_CURRENT_USER, product_, subkey, "v", &text),
            HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(DeleteLegacyProductKey(HKEY_CURRENT_USER, product_, subkey),
            HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, prefix));
}

TEST(ShowSystemErrorBoxTest, ComposesText) {
  // The wording depends on the system's language, so it is fetched here instead of being written
  // into the table.
  const std::string not_found = fw::SystemErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(not_found.empty());
  // Text and system message are joined by a line break, and an empty text leaves the message
  // alone. Error 0 adds no message, so the text stands by itself, and Unknown Error appears only
  // if both are missing.
  struct Case {
    DWORD error;
    std::string text;
    std::string shown;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "HKEY_CURRENT_USER\\Software\\A\\B",
       "HKEY_CURRENT_USER\\Software\\A\\B\n" + not_found},
      {ERROR_FILE_NOT_FOUND, "", not_found},
      {0, "", "Unknown Error"},
      {0, "just text", "just text"},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, so the count of one covers this call alone.
    MessageBoxRecorder recorder;
    ShowSystemErrorBox(c.error, c.text);
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, c.shown);
    EXPECT_EQ(recorder.boxes()[0].caption, "Error");
    EXPECT_EQ(recorder.boxes()[0].type, static_cast<UINT>(MB_ICONERROR | MB_OK));
  }
}

}  // namespace
}  // namespace common

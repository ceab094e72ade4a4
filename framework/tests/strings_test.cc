/*
 * Checks loading, formatting and narrowing of strings against fixed texts. The resource tests
 * share a fixture that loads a DLL from the test program's directory and makes it the resource
 * handle, which is state of the whole process. The other tests need no such setup.
 */
#include "framework/strings.h"

#include "framework/bstr.h"

#include <gtest/gtest.h>

#include "framework/module.h"
#include "testing/test_support.h"

namespace fw {
namespace {

// A module with a string table of its own, beside the tests.
class ResourceStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = testing_support::ExecutableDir() + "\\framework_test_strings.dll";
    module_ = ::LoadLibraryA(path.c_str());
    ASSERT_NE(nullptr, module_);
    Module::SetResourceHandle(module_);
  }
  void TearDown() override {
    // Cleared before the DLL is unloaded, so that the resource handle never refers to a freed
    // module.
    Module::SetResourceHandle(nullptr);
    ::FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(ResourceStrings, LoadsFromResourceHandle) {
  // Loading alone leaves the "%s" in place.
  EXPECT_EQ("Installing %s", LoadResourceString(103));
  EXPECT_EQ("", LoadResourceString(4242));
}

TEST_F(ResourceStrings, FormatsOnlyStringDirectives) {
  // The "%d" belongs to the argument and must come out untouched; a second printf pass would look
  // for a number that nobody passed.
  EXPECT_EQ("Installing c:\\a\\%d.dll", FormatResourceString(103, {"c:\\a\\%d.dll"}));
  EXPECT_EQ("The file a named by the manifest b cannot be opened",
            FormatResourceString(5004, {"a", "b"}));
  // Fewer arguments than directives: the rest stay empty.
  EXPECT_EQ("The file  named by the manifest  cannot be opened", FormatResourceString(5004, {}));
}

TEST(FormatText, FormatsLongText) {
  // The result has 5001 characters, so a fixed buffer of a few thousand would cut it.
  const std::string long_text(5000, 'x');
  EXPECT_EQ(long_text + "7", FormatText("%s%d", long_text.c_str(), 7));
  // A measured length of 0 skips the buffer altogether.
  EXPECT_EQ("", FormatText("%s", ""));
}

TEST(SystemErrorText, HasNoTrailingLineBreak) {
  const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
  // Calling back() on an empty string is undefined, so the test has to stop here if there is no
  // text.
  ASSERT_FALSE(text.empty());
  EXPECT_NE('\n', text.back());
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// No character may turn into a lookalike on its way to the ANSI code page.
TEST(NarrowExactly, RefusesWhatHasNoExactAnsiForm) {
  // U+0101 and U+0117 are an accented a and e, and U+2216 looks like a backslash. A best-fit
  // conversion could turn them into the plain characters and so name a different host or path.
  const struct {
    const wchar_t* text;
    bool exact;
  } cases[] = {{L"https://deploy.example.com/", true}, {L"", true},
               {L"https://deploy.ex\u0101mple.com/", false},
               {L"https://d\u0117ploy.example.com/", false}, {L"a\u2216b", false}};
  for (const auto& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(NarrowExactly(c.text, wcslen(c.text), &out), c.exact);
    if (c.exact) {
      // An exact result must match what Narrow gives, including "" for empty input, which counts
      // as a success and replaces "untouched".
      EXPECT_EQ(out, Narrow(c.text, wcslen(c.text)));
    } else {
      EXPECT_EQ(out, "untouched");
    }
  }
}

}  // namespace
}  // namespace fw

// Every language module of Wexlor holds each text and dialog the runtime
// asks for, with the directives that its callers format into it.
#include "client-runtime/resources/resource_ids.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "framework/library.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"
#include "testing/test_support.h"

namespace {

// Expands to two initializers, the number and its spelling, which fill the `id` and `name` fields
// of a row. ID(IDS_MAIN_MESSAGE) gives the value and "IDS_MAIN_MESSAGE", so failures can print the
// name. It is undefined again after the tables.
#define ID(name) name, #name

struct StringCase {
  UINT id;
  const char* name;
  // The printf directives and $NAME$ placeholders the callers rely on, in order.
  std::vector<std::string> directives;
};

// Must list every string of a language module: the test compares these ids with those found in the
// module, so a string added there needs a row here. The directives are the contract with the
// callers' arguments, so their order and length modifiers count.
const StringCase kStrings[] = {
    {ID(IDS_FETCHING_PACKAGE), {"%s"}},
    {ID(IDS_DOWNLOADING_FILE), {"%s"}},
    {ID(IDS_INSTALL_STARTING), {}},
    {ID(IDS_UNPACKING_PACKAGE), {}},
    {ID(IDS_FILES_IN_USE_ABORTED), {}},
    {ID(IDS_MAIN_MESSAGE), {"$PRODUCT$"}},
    {ID(IDS_SETUP_COMPLETE), {}},
    {ID(IDS_DOWNLOAD_TYPE), {}},
    {ID(IDS_PROGRESS_OF_TOTAL), {"%ld", "%ld"}},
    {ID(IDS_INSTALL_TYPE), {}},
    {ID(IDS_CONNECT_FAILED), {}},
    {ID(IDS_DOWNLOAD_COMPLETE), {}},
    {ID(IDS_HTTP_NOT_OK), {"%s"}},
    {ID(IDS_DOWNLOAD_INCOMPLETE), {"%s"}},
    {ID(IDS_PACKAGE_PIN_MISMATCH), {"%s", "%s", "%s"}},
    {ID(IDS_UNSAFE_FILE_NAME), {"%s"}},
    {ID(IDS_PACKAGE_HANDLER_MISSING), {"%s"}},
    {ID(IDS_TARGET_NOT_WRITABLE), {"%s"}},
    {ID(IDS_OBJECT_NOT_IN_PACKAGE), {"%s"}},
    {ID(IDS_OBJECT_SECTION_MISSING), {"%s"}},
    {ID(IDS_ERROR_DETAIL), {"%s"}},
    {ID(IDS_CHOOSE_APPLICATION_FOLDER), {}},
    {ID(IDS_CONNECT_CHECK_MESSAGE), {}},
    {ID(IDS_CONNECT_CHECK_CAPTION), {}},
    {ID(IDS_RUNTIME_IN_USE), {}},
    {ID(IDS_DISPLAY_NAME_SUFFIX), {}},
    {ID(IDS_UNINSTALL_QUESTION), {"$PRODUCT$"}},
    {ID(IDS_UNINSTALL_DONE), {"$PRODUCT$"}},
    {ID(IDS_UNINSTALL_CAPTION), {}},
    {ID(IDS_RESTART_NEEDED), {}},
    {ID(IDS_DOWNLOADED_OF_TOTAL), {"%ld", "%ld"}},
    {ID(IDS_DOWNLOADED_BYTES), {"%ld"}},
    {ID(IDS_ASSEMBLY_SIGNATURE_MISSING), {"%s"}},
    {ID(IDS_ASSEMBLY_SIGNATURE_MALFORMED), {"%s"}},
    {ID(IDS_ASSEMBLY_KEY_NOT_LISTED), {"%s", "%s"}},
    {ID(IDS_ASSEMBLY_SIGNATURE_MISMATCH), {"%s"}},
    {ID(IDS_ASSEMBLY_OLDER), {"%s", "%s", "%s"}},
    {ID(IDS_ASSEMBLY_PACKAGE_UNPINNED), {"%s", "%s"}},
    {ID(IDS_SIGNATURE_ONLY_WITH_ASSEMBLY), {"%s"}},
    {ID(IDS_INVALID_PRODUCT_KEY), {"$PRODUCT$"}},
    {ID(IDS_LAUNCH_CAPTION), {}},
    {ID(IDS_DOWNLOAD_TOO_LARGE), {"%s", "%s"}},
    {ID(IDS_FREE_SPACE_RESERVED), {"%s", "%s"}},
    {ID(IDS_SERVER_STOPPED_ANSWERING), {"%s"}},
    {ID(IDS_HTTP_REDIRECTED), {"%s", "%s"}},
    {ID(IDS_CERTIFICATE_UNTRUSTED), {"%s", "%s"}},
    {ID(IDS_CERTIFICATE_OTHER_NAME), {"%s", "%s"}},
    {ID(IDS_CERTIFICATE_OUT_OF_DATE), {"%s", "%s"}},
    {ID(IDS_CERTIFICATE_REVOKED), {"%s", "%s"}},
    {ID(IDS_CREDENTIALS_REFUSED), {"%s", "%s"}},
    {ID(IDS_SERVER_UNREACHABLE), {"%s", "%s", "%s"}},
    {ID(IDS_PACKAGE_NOT_INSTALLED), {"%s", "%s"}},
    {ID(IDS_INSTALL_NOT_COMPLETED), {"%s"}},
    {ID(IDS_INSTALLER_NOT_STARTED), {"%s"}},
    {ID(IDS_OBJECT_NOT_RECORDED), {"%s", "%s"}},
    {ID(IDS_NO_INSTALL_FOLDER), {"%s"}},
    {ID(IDS_TOO_MANY_DEPENDENCIES), {"%s", "%s"}},
};

// Text and picture are both "Static" windows; they are kept apart because a picture is also tested
// for accepting a bitmap.
enum class Kind { kText, kProgressBar, kPicture, kButton };

struct ControlCase {
  int id;
  const char* name;
  Kind kind;
};

struct DialogCase {
  int id;
  const char* name;
  std::vector<ControlCase> controls;
};

// Dialogs have to be listed completely, as strings do. Controls do not: one that is not listed
// here goes unnoticed, while a listed one that is absent fails.
const DialogCase kDialogs[] = {
    {ID(IDD_CONNECT_CHECK), {{ID(IDC_CONNECT_CHECK_TEXT), Kind::kText}}},
    {ID(IDD_UNINSTALL_PROGRESS),
     {{ID(IDC_UNINSTALL_TITLE), Kind::kText}, {ID(IDC_UNINSTALL_BAR), Kind::kProgressBar}}},
    {ID(IDD_DOWNLOAD_PROGRESS),
     {{ID(IDC_DOWNLOAD_BAR), Kind::kProgressBar},
      {ID(IDC_DOWNLOAD_TEXT), Kind::kText},
      {ID(IDC_DOWNLOAD_MESSAGE), Kind::kText},
      {ID(IDC_DOWNLOAD_PROGRESS_TEXT), Kind::kText},
      {ID(IDC_DOWNLOAD_PICTURE), Kind::kPicture},
      {ID(IDCANCEL), Kind::kButton}}},
};

#undef ID

const char* ClassOf(Kind kind) {
  // Has no default, so the compiler can warn when a new Kind is not handled.
  switch (kind) {
    case Kind::kProgressBar:
      return PROGRESS_CLASSA;
    case Kind::kButton:
      return "Button";
    case Kind::kText:
    case Kind::kPicture:
      break;
  }
  return "Static";
}

// printf directives ("%%" is none) and $NAME$ placeholders of `text`, in order.
std::vector<std::string> DirectivesOf(const std::string& text) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both characters are skipped, or the second would start a directive of its own: "100%% of
      // %s" yields just "%s".
      if (i + 1 < text.size() && text[i + 1] == '%') {
        ++i;
        continue;
      }
      // Flags, width, precision and length, then the conversion.
      const size_t end = text.find_first_not_of("-+ #0123456789.hlLqjzt", i + 1);
      // `end` is the first character that is no flag, digit or length letter, which makes it the
      // conversion: for "%ld" it is the "d". A text that stops before one, such as "50%", gives
      // npos; the rest of the text is then recorded, so the stray sign shows up as a mismatch.
      const size_t last = end == std::string::npos ? text.size() - 1 : end;
      found.push_back(text.substr(i, last - i + 1));
      // The loop's increment then continues behind the conversion.
      i = last;
    } else if (text[i] == '$') {
      const size_t close = text.find('$', i + 1);
      if (close == std::string::npos) break;
      const std::string name = text.substr(i + 1, close - i - 1);
      const bool placeholder =
          !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
      // A rejected pair leaves `i` at the first sign, so the second one can still open a
      // placeholder: in "$5 $PRODUCT$" the name "5 " is refused and "$PRODUCT$" is found.
      if (placeholder) {
        found.push_back(text.substr(i, close - i + 1));
        i = close;
      }
    }
  }
  return found;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  // One string per list lets a failed comparison print readable text such as "%s %ld"; an empty
  // list becomes "".
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

// Ids of the resources of `type` in `module`; string ids are expanded from
// their blocks of 16.
std::set<UINT> ResourceIds(HMODULE module, LPCSTR type) {
  // The callback is a lambda without captures, as the Windows function pointer type requires, so
  // the module and the results travel through its LONG_PTR parameter. The enumeration finishes
  // before the function returns, so a pointer to this local stays valid.
  struct Found {
    HMODULE module;
    bool strings;
    std::set<UINT> ids;
  } found{module, type == RT_STRING, {}};
  ::EnumResourceNamesA(
      module, type,
      [](HMODULE, LPCSTR, LPSTR name, LONG_PTR param) -> BOOL {
        Found* f = reinterpret_cast<Found*>(param);
        // A resource with a text name has no number to collect; TRUE goes on to the next one,
        // where FALSE would end the enumeration.
        if (!IS_INTRESOURCE(name)) return TRUE;
        const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
        if (!f->strings) {
          f->ids.insert(id);
          return TRUE;
        }
        // Block n holds the ids from (n - 1) * 16 to n * 16 - 1, so block 7 covers 96 to 111.
        for (UINT string_id = (id - 1) * 16; string_id < id * 16; ++string_id) {
          const wchar_t* text = nullptr;
          // With a buffer size of 0, LoadStringW stores a pointer to the text inside the resource
          // and returns its length, which is why the address of `text` is passed as the buffer.
          // Unused places in a block have length 0 and are not counted.
          if (::LoadStringW(f->module, string_id, reinterpret_cast<wchar_t*>(&text), 0) > 0) {
            f->ids.insert(string_id);
          }
        }
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&found));
  return found.ids;
}

// One language module, loaded from beside the test and made the resource
// handle, as the runtime does when it starts.
class LanguageModuleTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.Load("Wexlor", GetParam())) << GetParam();
    // Registers the progress bar's window class. Without it, creating a dialog that contains such
    // a control would fail.
    const INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    ASSERT_TRUE(::InitCommonControlsEx(&controls));
  }
  void TearDown() override { module_.reset(); }

  testing_support::LanguageModule module_;
};

TEST_P(LanguageModuleTest, EveryStringHasTextWithItsDirectives) {
  std::set<UINT> expected;
  for (const StringCase& c : kStrings) {
    expected.insert(c.id);
    const std::string text = fw::LoadResourceString(c.id);
    EXPECT_FALSE(text.empty()) << c.name;
    // The order matters because printf arguments are positional: a translation that swaps "%s" and
    // "%ld" would make its caller format the wrong argument.
    EXPECT_EQ(Joined(c.directives), Joined(DirectivesOf(text))) << c.name << ": " << text;
  }
  // Nothing in the module escapes the checks above.
  EXPECT_EQ(expected, ResourceIds(module_.get(), RT_STRING));
}

TEST_P(LanguageModuleTest, EveryDialogCreatesWithItsControls) {
  std::set<UINT> expected;
  for (const DialogCase& d : kDialogs) {
    expected.insert(d.id);
    EXPECT_NE(nullptr, ::FindResourceA(module_.get(), MAKEINTRESOURCEA(d.id), RT_DIALOG)) << d.name;
    fw::Dialog dialog(d.id);
    // Creating the window tests more than finding the template does: it fails when the template is
    // malformed or names an unregistered class.
    ASSERT_TRUE(dialog.Create(nullptr)) << d.name;
    for (const ControlCase& c : d.controls) {
      const HWND control = ::GetDlgItem(dialog.hwnd(), c.id);
      // ASSERT, because the class name and image checks below need a window.
      ASSERT_NE(nullptr, control) << d.name << " " << c.name;
      char class_name[64] = {};
      ::GetClassNameA(control, class_name, sizeof(class_name));
      // Compared without case, as window class names are case-insensitive.
      EXPECT_STRCASEEQ(ClassOf(c.kind), class_name) << d.name << " " << c.name;
      if (c.kind == Kind::kPicture) {
        // The dialog puts a bitmap file into the picture at run time.
        const HBITMAP bitmap = ::CreateBitmap(8, 8, 1, 32, nullptr);
        ::SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        // A static control hands back the bitmap only when its style is the bitmap one, so this
        // catches a picture declared as plain text. The image is taken out again before the bitmap
        // is deleted, so the control is not left with a dead handle.
        EXPECT_EQ(reinterpret_cast<LRESULT>(bitmap),
                  ::SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0))
            << d.name << " " << c.name;
        ::SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, 0);
        ::DeleteObject(bitmap);
      }
    }
  }
  // A dialog in the module without a row in kDialogs fails here, as does a row without a dialog.
  EXPECT_EQ(expected, ResourceIds(module_.get(), RT_DIALOG));
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageModuleTest, ::testing::Values("eng", "deu"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Names the runs after their language instead of an index. gtest
                           // accepts letters, digits and underscores in such names.
                           return std::string(info.param);
                         });

// windres reads the German module in code page 1252.
TEST(GermanLanguageModule, KeepsItsUmlauts) {
  // Opened directly instead of through the fixture, since this check concerns one language.
  const fw::UniqueLibrary module =
      fw::LoadResourceLibrary(testing_support::ExecutableDir() + "\\Wexlor.deu.nls");
  ASSERT_TRUE(module);
  const wchar_t* text = nullptr;
  // Read as wide text, so the letter does not pass through the code page of the machine running
  // the test.
  const int length = ::LoadStringW(module.get(), IDS_CONNECT_CHECK_CAPTION,
                                   reinterpret_cast<wchar_t*>(&text), 0);
  // Text inside a string resource need not end in a null, so the returned length bounds it; a
  // failed load compares as an empty string. The escape keeps the expected letter independent of
  // this source's own encoding.
  EXPECT_EQ(std::wstring(L"Verbindungspr\u00fcfung"), std::wstring(text, length > 0 ? length : 0));
}

}  // namespace

/*
 * Drives the choice of a user-interface language, and the loading of the matching module, from
 * registry policy and a simulated user language. Each table row is set up by a policy object that
 * rewrites the policy keys under both roots and removes them when it goes. The selection tests
 * look at the resulting extension or error code. The loading tests add a temporary folder with an
 * owner DLL and a chosen set of language modules, then ask which file was mapped. The user
 * language is process-wide state, so it is set after the policy object exists and reset by its
 * destructor.
 */
#include "common/language_module.h"

#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/library.h"
#include "framework/reg_key.h"
#include "testing/test_support.h"

namespace common {
namespace {

using testing_support::TempDir;

// One string value to place in the policy key under the given root.
struct PolicyValue {
  HKEY root;
  const char* name;
  const char* value;
};

// Sets the locale policy under both roots to exactly `values` for one test.
class LocalePolicy {
 public:
  // An existing but empty user key behaves differently from a missing one, which is why `user_key`
  // exists. Pass false only with values for HKEY_LOCAL_MACHINE, since the loop below creates the
  // key of any root it writes to.
  explicit LocalePolicy(const std::vector<PolicyValue>& values, bool user_key = true) {
    // Leftovers of an earlier run would otherwise count as policy beside `values`.
    Clear();
    if (user_key) CreateKey(HKEY_CURRENT_USER);
    CreateKey(HKEY_LOCAL_MACHINE);
    for (const PolicyValue& v : values) {
      fw::RegKey key;
      if (SUCCEEDED(key.Create(v.root, kLocalePolicyKey, KEY_WRITE))) {
        key.WriteString(v.name, v.value, /*terminate=*/false);
      }
    }
  }
  ~LocalePolicy() {
    Clear();
    // Keeps the language set for this test from reaching the next one.
    SetUserUiLanguageForTesting(0);
  }

 private:
  static void CreateKey(HKEY root) { fw::RegKey().Create(root, kLocalePolicyKey, KEY_WRITE); }
  static void Clear() {
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, kLocalePolicyKey);
    fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, kLocalePolicyKey);
  }
};

const HKEY HKCU = HKEY_CURRENT_USER;
const HKEY HKLM = HKEY_LOCAL_MACHINE;
constexpr LANGID kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID kDutch = MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH);

// One row of the selection table. `extension` is compared only when `result` is ERROR_SUCCESS, so
// failing rows leave it empty.
struct SelectionCase {
  const char* what;
  std::vector<PolicyValue> policy;
  LANGID user_language;
  DWORD result;
  const char* extension;
};

TEST(SelectLanguageExtension, FollowsPolicyAndUserLanguage) {
  // Dutch has no code of its own, so the kDutch rows get past the user's language and reach the
  // fallbacks. With "deu eng" available and a global default of "eng" the result is ".eng"; with
  // "prt<tab>eng" available and a default of "ita", which is not in the list, the first code wins
  // and gives ".prt".
  const SelectionCase cases[] = {
      {"method 1 takes the default language",
       {{HKCU, "Language Search Method", "1"}, {HKCU, "Default UI Language", "fra"},
        {HKLM, "Available UI Languages", "eng fra"}},
       kGerman, ERROR_SUCCESS, ".fra"},
      {"no method: the user's language",
       {{HKLM, "Available UI Languages", "eng deu"}}, kGerman, ERROR_SUCCESS, ".deu"},
      {"method 7 is the user-language method",
       {{HKCU, "Language Search Method", "7"}, {HKCU, "Default UI Language", "fra"},
        {HKLM, "Available UI Languages", "eng deu fra"}},
       kGerman, ERROR_SUCCESS, ".deu"},
      {"an unknown language falls back to the global default",
       {{HKLM, "Global Default UI Language", "eng"}, {HKLM, "Available UI Languages", "deu eng"}},
       kDutch, ERROR_SUCCESS, ".eng"},
      {"a global default that is not available is passed over for the first code",
       {{HKLM, "Global Default UI Language", "ita"}, {HKLM, "Available UI Languages", "prt\teng"}},
       kDutch, ERROR_SUCCESS, ".prt"},
      {"the global default is read from HKEY_LOCAL_MACHINE only",
       {{HKCU, "Global Default UI Language", "eng"}, {HKLM, "Available UI Languages", "deu eng"}},
       kDutch, ERROR_SUCCESS, ".deu"},
      {"nothing usable and nothing available fails",
       {}, kDutch, ERROR_FUNCTION_FAILED, ""},
      {"blanks before the first available code are skipped",
       {{HKLM, "Available UI Languages", " \tita eng"}}, kDutch, ERROR_SUCCESS, ".ita"},
      {"an available list of blanks only fails",
       {{HKLM, "Available UI Languages", " \t "}}, kDutch, ERROR_FUNCTION_FAILED, ""},
      {"a code with a leading dot keeps one dot",
       {{HKCU, "Language Search Method", "1"}, {HKCU, "Default UI Language", ".fra"},
        {HKLM, "Available UI Languages", "eng .fra"}},
       kEnglish, ERROR_SUCCESS, ".fra"},
      {"method 1 with no default selects a bare dot",
       {{HKCU, "Language Search Method", "1"}, {HKLM, "Available UI Languages", "eng"}},
       kEnglish, ERROR_SUCCESS, "."},
      {"a user key without the method does not fall through to the machine's",
       {{HKLM, "Language Search Method", "1"}, {HKLM, "Default UI Language", "fra"},
        {HKCU, "Default UI Language", "fra"}, {HKLM, "Available UI Languages", "fra eng"}},
       kEnglish, ERROR_SUCCESS, ".eng"},
      {"available languages are read from the machine first",
       {{HKLM, "Available UI Languages", "deu"}, {HKCU, "Available UI Languages", "eng"}},
       kEnglish, ERROR_SUCCESS, ".deu"},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew in each pass, so that its destructor wipes the policy before the next row is set
    // up.
    LocalePolicy policy(c.policy);
    SetUserUiLanguageForTesting(c.user_language);
    char buffer[32] = "unchanged";
    ASSERT_EQ(c.result, SelectLanguageExtension(buffer, sizeof(buffer)));
    if (c.result == ERROR_SUCCESS) {
      EXPECT_STREQ(c.extension, buffer);
    }
  }
}

// The counterpart of the table row with a bare user key: here that key does not exist at all, so
// the machine's method and default language do apply.
TEST(SelectLanguageExtension, MachinePolicyWhenUserKeyIsMissing) {
  LocalePolicy policy({{HKLM, "Language Search Method", "1"}, {HKLM, "Default UI Language", "ita"},
                       {HKLM, "Available UI Languages", "eng ita"}},
                      /*user_key=*/false);
  SetUserUiLanguageForTesting(kEnglish);
  char buffer[16] = {};
  ASSERT_EQ(ERROR_SUCCESS, SelectLanguageExtension(buffer, sizeof(buffer)));
  EXPECT_STREQ(".ita", buffer);
}

TEST(SelectLanguageExtension, BufferLimits) {
  LocalePolicy policy({{HKLM, "Available UI Languages", "eng"}});
  SetUserUiLanguageForTesting(kEnglish);
  EXPECT_EQ(ERROR_FUNCTION_FAILED, SelectLanguageExtension(nullptr, 16));
  // Three bytes hold two characters and the terminator, so ".eng" is cut to ".e" and the call
  // still reports success. The filler leaves no zero in the buffer, so the terminator must come
  // from the call.
  char buffer[3] = {'x', 'x', 'x'};
  EXPECT_EQ(ERROR_FUNCTION_FAILED, SelectLanguageExtension(buffer, 0));
  EXPECT_EQ(ERROR_SUCCESS, SelectLanguageExtension(buffer, sizeof(buffer)));
  EXPECT_STREQ(".e", buffer);
}

TEST(LanguageCodeOf, MapsPrimaryLanguage) {
  // A LANGID holds the primary language in its low ten bits and the sublanguage above them, and
  // only the former counts. 0x0816 is sublanguage 2 with primary language 0x16, Portuguese; 0x0A
  // is Spanish with no sublanguage at all.
  EXPECT_STREQ("deu", LanguageCodeOf(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_SWISS)));
  EXPECT_STREQ("eng", LanguageCodeOf(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK)));
  EXPECT_STREQ("esp", LanguageCodeOf(0x0A));
  EXPECT_STREQ("fra", LanguageCodeOf(0x040C));
  EXPECT_STREQ("ita", LanguageCodeOf(0x10));
  EXPECT_STREQ("prt", LanguageCodeOf(0x0816));
  // An unknown language yields this word and not a null pointer.
  EXPECT_STREQ("NOLANGUAGE", LanguageCodeOf(0));
  EXPECT_STREQ("NOLANGUAGE", LanguageCodeOf(kDutch));
}

// An owner DLL and language modules on disk: copies of the real English
// module under the names that the loader looks for.
class LanguageModuleFiles {
 public:
  explicit LanguageModuleFiles(const std::vector<std::string>& languages) {
    // The copies have the same content, so only the file name tells which one was loaded. If the
    // source is missing, the owner cannot load either and the caller's check of owner() stops the
    // test.
    const std::string source = testing_support::ExecutableDir() + "\\Tarvik.eng.nls";
    ::CopyFileA(source.c_str(), dir_.Join("Owner.dll").c_str(), FALSE);
    for (const std::string& lang : languages) {
      // An empty language stands for the module without a language part, "Owner.nls".
      const std::string name = lang.empty() ? "Owner.nls" : "Owner." + lang + ".nls";
      ::CopyFileA(source.c_str(), dir_.Join(name).c_str(), FALSE);
    }
    owner_ = fw::LoadCodeLibrary(dir_.Join("Owner.dll"));
  }
  HMODULE owner() const { return owner_.get(); }

  // File name of what LoadLanguageModule loads ("" for none), found through
  // its mapping (a resource-only module has no module file name); unloads it.
  std::string Load() const {
    const fw::UniqueLibrary module = LoadLanguageModule(owner_.get(), "Owner");
    if (!module) return "";
    // The low bits of a resource-only module's handle mark its kind.
    void* base = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(module.get()) & ~uintptr_t{3});
    char path[MAX_PATH] = {};
    ::GetMappedFileNameA(::GetCurrentProcess(), base, path, MAX_PATH);
    const std::string full = path;
    // The mapped name is a device path and not one with a drive letter, so just the part after the
    // last backslash can be compared.
    return full.substr(full.find_last_of('\\') + 1);
  }

 private:
  // Declared before owner_, so it is destroyed after it: Windows does not delete a DLL that is
  // still loaded.
  TempDir dir_;
  fw::UniqueLibrary owner_;
};

struct LoadCase {
  const char* what;
  std::vector<PolicyValue> policy;
  LANGID user_language;
  std::vector<std::string> files;
  const char* loaded;
};

TEST(LoadLanguageModule, LoadsChosenModuleOrFallsBack) {
  // The fallback rows offer several files to pin their relative order: eng is taken before prt and
  // fra, esp before ita, and prt before the module without a language part. The files are listed
  // in another order than the expected one where that matters, as in "prt", "fra", "eng".
  const LoadCase cases[] = {
      {"method 1 with fra available picks fra",
       {{HKCU, "Language Search Method", "1"}, {HKCU, "Default UI Language", "fra"},
        {HKLM, "Available UI Languages", "eng fra"}},
       kEnglish, {"eng", "fra", ""}, "Owner.fra.nls"},
      {"German user language picks deu",
       {{HKLM, "Available UI Languages", "eng deu"}}, kGerman, {"eng", "deu"}, "Owner.deu.nls"},
      {"unknown language through the global default",
       {{HKLM, "Global Default UI Language", "eng"}, {HKLM, "Available UI Languages", "deu eng"}},
       kDutch, {"deu", "eng"}, "Owner.eng.nls"},
      {"chosen module missing: fallback list in order",
       {{HKLM, "Available UI Languages", "ita"}}, kEnglish, {"prt", "fra", "eng"}, "Owner.eng.nls"},
      {"empty policy walks the list to the module without a language part",
       {}, kEnglish, {""}, "Owner.nls"},
      {"empty policy, one language present",
       {}, kDutch, {"prt", ""}, "Owner.prt.nls"},
      {"a bare dot is no module; the fallback list decides",
       {{HKCU, "Language Search Method", "1"}, {HKLM, "Available UI Languages", "eng"}},
       kEnglish, {"esp", "ita"}, "Owner.esp.nls"},
      {"no module at all", {}, kEnglish, {}, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    LocalePolicy policy(c.policy);
    SetUserUiLanguageForTesting(c.user_language);
    // Must exist before Load() runs; the owner DLL and the modules share its folder.
    LanguageModuleFiles files(c.files);
    ASSERT_NE(nullptr, files.owner());
    EXPECT_EQ(c.loaded, files.Load());
  }
}

}  // namespace
}  // namespace common

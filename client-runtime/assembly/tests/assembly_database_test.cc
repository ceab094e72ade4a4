/*
 * Runs the assembly lookups, version checks and dependency walks against real files and real
 * registry records. The fixture writes an assembly into a temporary folder, gives each database a
 * product key for the test and removes that product's records from both roots afterwards. Tests
 * put records in place first, then query the database, and several read the trace back to prove
 * which keys were checked and in what order. The later tests cover InstallOrder, which turns the
 * same dependency lists into install steps.
 */
#include "client-runtime/assembly/assembly_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/install_records.h"
#include "framework/reg_key.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::HrOk;
using testing_support::ReadFileText;
using testing_support::ScratchKey;
using testing_support::TempDir;

// Upper-case digits on purpose: the assembly below writes the same identifier in lower case, so
// lookups have to ignore case and the trace shows which spelling was used.
constexpr char kViewerClsid[] = "{0A1B2C3D-0000-1111-2222-333344445555}";

// Viewer (by class identifier) depends on Runtime and Help; Help is named by
// language; Tools has no version of its own and a gap before DependsOn2.
constexpr char kAssembly[] =
    "[Version]\r\n"
    "AssemblyVersion=3.0\r\n"
    "ComponentVersion=1.0\r\n"
    "[Install]\r\n"
    "data=0\r\n"
    "[Viewer]\r\n"
    "CLSID={0a1b2c3d-0000-1111-2222-333344445555}\r\n"
    "Package=viewer_$LANGUAGE_CODE$\r\n"
    "ComponentVersion=2.5\r\n"
    "DependsOn1=Runtime\r\n"
    "DependsOn2=Help$LANGUAGE_CODE$\r\n"
    "data=1\r\n"
    "[Runtime]\r\n"
    "Package=runtime\r\n"
    "ComponentVersion=1.2\r\n"
    "[Help$LANGUAGE_CODE$]\r\n"
    "package=help\r\n"
    "[Tools]\r\n"
    "CLSID=not a class id\r\n"
    "Package=tools\r\n"
    "DependsOn2=Runtime\r\n";

// A product of its own with its records in both roots, an assembly in a
// folder of its own, and the trace of the lookups in a file.
class AssemblyDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes the part behind the last backslash of the scratch key's path, so a path ending in
    // "\abc" gives the product "AssemblyTest.abc" and the records of this test stay under that
    // name.
    product_ = "AssemblyTest." + scratch_.path().substr(scratch_.path().rfind('\\') + 1);
    assembly_path_ = dir_.WriteFile("product.dga", kAssembly);
    database_.SetAssemblyFile(assembly_path_);
    database_.SetProductKey(product_);
    database_.SetLanguageCode("deu");
    trace_path_ = dir_.Join("trace.txt");
    // FILE_SHARE_READ lets Checked() open the trace while this handle is still open for writing.
    trace_.reset(::CreateFileA(trace_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    database_.SetTraceFile(trace_.get());
  }
  void TearDown() override {
    // The scratch key does not cover these records, since they lie under the product's own path;
    // the results are ignored because many tests write to one root or none.
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, common::RecordRootPath(product_));
    fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, common::RecordRootPath(product_));
  }
  std::string RecordKey(const std::string& object_key) const {
    return common::ComponentsKeyPath(product_) + "\\" + object_key;
  }
  // A null version creates the key but writes no Version value. A failed ASSERT here leaves only
  // this helper, so the calling test still runs on with the failure noted.
  void Record(HKEY root, const std::string& object_key, const char* version) {
    fw::RegKey key;
    ASSERT_TRUE(HrOk(key.Create(root, RecordKey(object_key))));
    if (version) {
      ASSERT_TRUE(HrOk(key.WriteString("Version", version, false)));
    }
  }
  // The registry keys that the lookups checked, in order.
  std::vector<std::string> Checked() {
    // Reads the trace from its beginning on each call, so a second call returns the earlier keys
    // again, followed by the new ones.
    const std::string text = ReadFileText(trace_path_);
    const std::string prefix = "\tCAssemblyDatabase::DoesObjectExistLocally checkingfor ";
    std::vector<std::string> keys;
    for (size_t start = 0; start < text.size();) {
      // An entry is the prefix, the key, a blank and a line end. Anything else fails the test and
      // leaves the loop, as there is no sure place to resume.
      const size_t end = text.find(" \r\n", start);
      if (end == std::string::npos || text.compare(start, prefix.size(), prefix) != 0) {
        ADD_FAILURE() << "unexpected trace: " << text.substr(start);
        break;
      }
      keys.push_back(text.substr(start + prefix.size(), end - start - prefix.size()));
      // Steps over the blank, the carriage return and the line feed.
      start = end + 3;
    }
    return keys;
  }
  // Spreads the records over both roots so that a complete walk has to look in each. Help is
  // recorded as "Helpdeu" because the fixture's language code replaces the placeholder in its
  // name.
  void InstallViewerAndDependencies() {
    Record(HKEY_CURRENT_USER, kViewerClsid, "2.5");
    Record(HKEY_CURRENT_USER, "Runtime", "1.2");
    Record(HKEY_LOCAL_MACHINE, "Helpdeu", "1.0");
  }

  ScratchKey scratch_;
  TempDir dir_;
  std::string product_;
  std::string assembly_path_;
  std::string trace_path_;
  // Declared before the database so that it is destroyed after it: the database is given the bare
  // handle while this member keeps ownership.
  fw::UniqueHandle trace_;
  CAssemblyDatabase database_;
};

// An object is found by section name or class identifier, ignoring case, and the texts come back
// as the file has them, with the language placeholder still in place. "not a class id" is the
// CLSID text of Tools yet finds nothing, because only a real class identifier is matched against
// CLSID values. Any section counts as an entry, so "Version" is found with an empty package.
TEST_F(AssemblyDatabaseTest, FindsEntriesByClassIdentifierOrName) {
  struct Case {
    const char* object;
    bool found;
    const char* section;
    const char* package;
  };
  const Case cases[] = {
      {kViewerClsid, true, "Viewer", "viewer_$LANGUAGE_CODE$"},
      {"{0A1B2C3D-0000-1111-2222-333344445555}", true, "Viewer", "viewer_$LANGUAGE_CODE$"},
      {"viewer", true, "Viewer", "viewer_$LANGUAGE_CODE$"},
      {"HELP$language_code$", true, "Help$LANGUAGE_CODE$", "help"},
      {"Tools", true, "Tools", "tools"},
      {"not a class id", false, "", ""},
      {"Version", true, "Version", ""},
      {"Missing", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    // Filled beforehand to show that a failed lookup leaves the output alone.
    std::string section = "unchanged";
    std::string package = "unchanged";
    EXPECT_EQ(database_.FindSection(c.object, &section), c.found);
    EXPECT_EQ(database_.FindPackage(c.object, &package), c.found);
    if (c.found) {
      EXPECT_EQ(section, c.section);
      EXPECT_EQ(package, c.package);
    } else {
      EXPECT_EQ(section, "unchanged");
      EXPECT_EQ(package, "unchanged");
    }
  }
  std::string clsid;
  EXPECT_TRUE(database_.FindCLSID("VIEWER", &clsid));
  EXPECT_EQ(clsid, "{0a1b2c3d-0000-1111-2222-333344445555}");
  // The section exists, so the call succeeds, but a CLSID value that is no class identifier comes
  // back as empty text.
  EXPECT_TRUE(database_.FindCLSID("Tools", &clsid));
  EXPECT_EQ(clsid, "");
  // FindCLSID goes from name to identifier only; an identifier is not accepted as the name.
  EXPECT_FALSE(database_.FindCLSID(kViewerClsid, &clsid));
}

// Without entries there is no required version and no dependency list, so any record with a
// version satisfies the check: "Loose" at 0.1 is present, while "Viewer" fails for want of a
// record.
TEST_F(AssemblyDatabaseTest, MissingOrEmptyFileHasNoEntriesButRecordsStillCount) {
  for (const std::string& path : {dir_.Join("absent.dga"), dir_.WriteFile("empty.dga", "")}) {
    SCOPED_TRACE(path);
    CAssemblyDatabase database;
    database.SetAssemblyFile(path);
    database.SetProductKey(product_);
    std::string section;
    EXPECT_FALSE(database.FindSection("Viewer", &section));
    Record(HKEY_CURRENT_USER, "Loose", "0.1");
    EXPECT_TRUE(database.DoesObjectExistLocally("Loose", nullptr, false, true));
    EXPECT_FALSE(database.DoesObjectExistLocally("Viewer", nullptr, false, true));
  }
}

// Loading a second file drops the entries of the first instead of merging the two.
TEST_F(AssemblyDatabaseTest, AnotherFileReplacesTheEntries) {
  database_.SetAssemblyFile(dir_.WriteFile("other.dga", "[Other]\r\nPackage=other\r\n"));
  std::string section;
  EXPECT_FALSE(database_.FindSection("Viewer", &section));
  EXPECT_TRUE(database_.FindSection("Other", &section));
}

TEST_F(AssemblyDatabaseTest, ChecksTheRecordUnderTheRightKey) {
  InstallViewerAndDependencies();
  // The arguments after the object are the required version, whether it must match exactly and
  // whether dependencies are walked. Null and "" both mean that the assembly supplies the version.
  // The record was written with the upper-case identifier and is still found through the
  // lower-case one, since registry key names ignore case.
  EXPECT_TRUE(database_.DoesObjectExistLocally("Viewer", nullptr, false, false));
  EXPECT_TRUE(database_.DoesObjectExistLocally(kViewerClsid, "", false, false));
  EXPECT_TRUE(database_.DoesObjectExistLocally("Help$LANGUAGE_CODE$", nullptr, false, false));
  // By name: the class identifier as the assembly writes it; by class
  // identifier: as the caller wrote it.
  EXPECT_EQ(Checked(), (std::vector<std::string>{
                           RecordKey("{0a1b2c3d-0000-1111-2222-333344445555}"),
                           RecordKey(kViewerClsid),
                           RecordKey("Helpdeu"),
                       }));
}

// Without exact mode the required version is a minimum: 1.3 satisfies 1.2 and 1.1 does not. In
// exact mode 1.3 fails, while "1,2,0,0" equals "1.2" because commas separate parts too and absent
// parts count as zero.
TEST_F(AssemblyDatabaseTest, ComparesVersionsByUpdateMode) {
  struct Case {
    const char* object;
    const char* installed;  // null: key without Version
    const char* required;
    bool exact;
    bool present;
  };
  const Case cases[] = {
      {"Runtime", "1.2", "1.2", false, true},
      {"Runtime", "1.3", "1.2", false, true},
      {"Runtime", "1.1", "1.2", false, false},
      {"Runtime", "1.3", "1.2", true, false},
      {"Runtime", "1,2,0,0", "1.2", true, true},
      // Required from the object's section, then from the Version section.
      {"Runtime", "1.1", nullptr, false, false},
      {"Runtime", "1.2", "", false, true},
      {"Helpdeu", "1.0", nullptr, true, true},
      {"Helpdeu", "0.9", nullptr, false, false},
      // Not in the assembly: the Version section's ComponentVersion.
      {"Loose", "1.0", nullptr, true, true},
      {"Loose", nullptr, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + " " + (c.installed ? c.installed : "-") + " " +
                 (c.required ? c.required : "null") + (c.exact ? " exact" : ""));
    Record(HKEY_CURRENT_USER, c.object, c.installed);
    EXPECT_EQ(database_.DoesObjectExistLocally(c.object, c.required, c.exact, false), c.present);
    // Needed between cases: the last one records "Loose" without a version, and the 1.0 left by
    // the case before it would otherwise still be there and make it pass as present.
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, RecordKey(c.object));
  }
}

TEST_F(AssemblyDatabaseTest, WithoutAnyComponentVersionOnlyExactZeroMatches) {
  database_.SetAssemblyFile(dir_.WriteFile("bare.dga", "[Bare]\r\nPackage=bare\r\n"));
  Record(HKEY_CURRENT_USER, "Bare", "0.0.1");
  EXPECT_TRUE(database_.DoesObjectExistLocally("Bare", nullptr, false, false));
  EXPECT_FALSE(database_.DoesObjectExistLocally("Bare", nullptr, true, false));
  Record(HKEY_CURRENT_USER, "Bare", "0.0.0.0");
  EXPECT_TRUE(database_.DoesObjectExistLocally("Bare", nullptr, true, false));
}

// A user key without a Version value does not hide the machine's record; the lookup goes on to the
// other root and fails only when that has nothing either.
TEST_F(AssemblyDatabaseTest, UserRecordWithoutVersionFallsThroughToTheMachine) {
  Record(HKEY_CURRENT_USER, "Runtime", nullptr);
  EXPECT_FALSE(database_.DoesObjectExistLocally("Runtime", nullptr, false, false));
  Record(HKEY_LOCAL_MACHINE, "Runtime", "1.2");
  EXPECT_TRUE(database_.DoesObjectExistLocally("Runtime", nullptr, false, false));
}

TEST_F(AssemblyDatabaseTest, DependenciesComeFirstAndMustAllExist) {
  InstallViewerAndDependencies();
  // The required 2.0 applies to the Viewer alone. Runtime is recorded at 1.2 and Help at 1.0, and
  // both pass because dependencies are measured against the assembly's own versions.
  EXPECT_TRUE(database_.DoesObjectExistLocally(kViewerClsid, "2.0", false, true));
  const std::vector<std::string> all = {RecordKey("Runtime"), RecordKey("Helpdeu"),
                                        RecordKey(kViewerClsid)};
  EXPECT_EQ(Checked(), all);

  fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, RecordKey("Helpdeu"));
  EXPECT_FALSE(database_.DoesObjectExistLocally(kViewerClsid, "2.0", false, true));
  EXPECT_TRUE(database_.DoesObjectExistLocally(kViewerClsid, "2.0", false, false));
  // The walk stopped at the missing dependency.
  EXPECT_EQ(Checked(), (std::vector<std::string>{all[0], all[1], all[2], all[0], all[1],
                                                 RecordKey(kViewerClsid)}));
}

// Dependencies are read from DependsOn1 upwards until a number is absent. Tools has only
// DependsOn2, so Runtime is never looked at, although it has no record and would have failed the
// walk.
TEST_F(AssemblyDatabaseTest, AGapAtDependsOn1EndsTheList) {
  Record(HKEY_CURRENT_USER, "Tools", "1.0");
  EXPECT_TRUE(database_.DoesObjectExistLocally("Tools", nullptr, false, true));
  EXPECT_EQ(Checked(), std::vector<std::string>{RecordKey("Tools")});
}

TEST_F(AssemblyDatabaseTest, CyclesAndSharedDependenciesEndTheWalk) {
  // A -> B -> C -> A, and A -> C as well.
  database_.SetAssemblyFile(dir_.WriteFile("cycle.dga",
                                           "[A]\r\nDependsOn1=B\r\nDependsOn2=c\r\n"
                                           "[B]\r\nDependsOn1=C\r\n"
                                           "[C]\r\nDependsOn1=a\r\n"));
  for (const char* object : {"A", "B", "C"}) Record(HKEY_CURRENT_USER, object, "1.0");
  // The walk goes down A, B, C, finds A already under way and turns back, so the records are
  // checked in the order C, B, A. The lower-case "a" and "c" have to be recognised as the same
  // objects, or further keys would show up in the trace.
  EXPECT_TRUE(database_.DoesObjectExistLocally("A", nullptr, false, true));
  EXPECT_EQ(Checked(), (std::vector<std::string>{RecordKey("C"), RecordKey("B"), RecordKey("A")}));
  fw::RegKey::DeleteTree(HKEY_CURRENT_USER, RecordKey("C"));
  // Starting inside the cycle still reaches the missing C and reports it.
  EXPECT_FALSE(database_.DoesObjectExistLocally("B", nullptr, false, true));
}

// Forty levels of two objects that each depend on both objects of the next
// level: 2^40 paths through 80 objects.
TEST_F(AssemblyDatabaseTest, SharedDependenciesAreCheckedOnce) {
  std::string lattice;
  for (int level = 0; level < 40; ++level) {
    for (const char* side : {"L", "R"}) {
      const std::string name = side + std::to_string(level);
      Record(HKEY_CURRENT_USER, name, "1.0");
      lattice += "[" + name + "]\r\n";
      // The last level has no next one to depend on, which ends the lattice.
      if (level < 39) {
        lattice += "DependsOn1=L" + std::to_string(level + 1) + "\r\n";
        lattice += "DependsOn2=R" + std::to_string(level + 1) + "\r\n";
      }
    }
  }
  database_.SetAssemblyFile(dir_.WriteFile("lattice.dga", lattice));
  database_.SetTraceFile(nullptr);
  // Finishing is the proof here: a walk that followed every path instead of remembering visited
  // objects would not end in any reasonable time.
  EXPECT_TRUE(database_.DoesObjectExistLocally("L0", nullptr, false, true));
}

// A chain of 1500 objects walked with little more than 100 KB of stack left.
// NOTE: Wine gives every thread at least 1 MB, so the stack is used up first.
TEST_F(AssemblyDatabaseTest, LongChainNeedsLittleStack) {
  std::string chain;
  constexpr int kDepth = 1500;
  for (int i = 0; i < kDepth; ++i) {
    chain += "[N" + std::to_string(i) + "]\r\nDependsOn1=N" + std::to_string(i + 1) + "\r\n";
  }
  database_.SetAssemblyFile(dir_.WriteFile("chain.dga", chain));
  // The end of the chain is recorded so that the walk does not fail before it has gone all the way
  // down and come back to N1499. N0 is recorded so that the false result comes from the chain and
  // not from N0 itself.
  Record(HKEY_CURRENT_USER, "N" + std::to_string(kDepth), "1.0");
  Record(HKEY_CURRENT_USER, "N0", "1.0");
  struct Walk {
    CAssemblyDatabase* database;
    // Starts as true so that the false expected below can only have been written by the thread.
    bool exists = true;
  } walk{&database_};
  constexpr size_t kStack = 1024 * 1024;
  // Takes all but 120 KB of the 1 MB, that is 925696 bytes, and the thread's own frames come out
  // of what remains.
  constexpr size_t kUsedUp = kStack - 120 * 1024;
  // STACK_SIZE_PARAM_IS_A_RESERVATION makes kStack the reserved size; without the flag it would be
  // the initially committed size and the reserve could be larger.
  fw::UniqueHandle thread(::CreateThread(
      nullptr, kStack,
      [](void* context) -> DWORD {
        // The block lives until the lambda returns, so the walk runs in the stack left over.
        // Access through volatile before and after the walk keeps the block from being optimised
        // away.
        volatile char* used_up = static_cast<char*>(__builtin_alloca(kUsedUp));
        used_up[0] = 0;
        Walk* walk = static_cast<Walk*>(context);
        walk->exists = walk->database->DoesObjectExistLocally("N0", nullptr, false, true);
        return used_up[0];
      },
      &walk, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(::WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  ::GetExitCodeThread(thread.get(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(walk.exists);  // N1 .. N1499 are missing
}

// The object's own "data" value decides first, then the one in the Install section, then false.
// "plain" inherits 1 from Install, "Off" overrides it with 0, and "Plain" in the file without an
// Install section gets false with S_OK. Only an object that the file does not describe is an
// error.
TEST_F(AssemblyDatabaseTest, CanObjectCoExistReportsTheDataFlag) {
  const std::string with_default = dir_.WriteFile(
      "default.dga", "[Install]\r\ndata=1\r\n[Plain]\r\nPackage=p\r\n[Off]\r\ndata=0\r\n");
  const std::string without_default = dir_.WriteFile("bare.dga", "[Plain]\r\nPackage=p\r\n");
  struct Case {
    std::string assembly;
    const char* object;
    HRESULT hr;
    bool can_exist;
  };
  const Case cases[] = {
      {assembly_path_, "Viewer", S_OK, true},
      {assembly_path_, kViewerClsid, S_OK, true},
      {assembly_path_, "Runtime", S_OK, false},
      {with_default, "plain", S_OK, true},
      {with_default, "Off", S_OK, false},
      {without_default, "Plain", S_OK, false},
      {without_default, "Missing", E_INVALIDARG, false},
      {dir_.Join("absent.dga"), "Plain", E_INVALIDARG, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assembly + " " + c.object);
    // Starts as the opposite of the expected value, so a successful call has to write it and a
    // failed call can be seen to have left it alone.
    bool can_exist = !c.can_exist;
    EXPECT_EQ(CanObjectCoExist(c.assembly, c.object, &can_exist), c.hr);
    // Untouched on failure.
    EXPECT_EQ(can_exist, c.hr == S_OK ? c.can_exist : !c.can_exist);
  }
}

}  // namespace
}  // namespace wexlor

namespace wexlor {
namespace {

std::vector<std::string> Sections(const std::vector<InstallStep>& steps) {
  std::vector<std::string> sections;
  for (const InstallStep& step : steps) sections.push_back(step.section);
  return sections;
}

// Shared dependencies come once, first; an installed one is left out alone,
// an object without a package with what it depends on.
TEST_F(AssemblyDatabaseTest, InstallOrderTakesEachObjectOnceDependenciesFirst) {
  database_.SetAssemblyFile(dir_.WriteFile(
      "shared.dga",
      "[A]\r\nPackage=a\r\nDependsOn1=B\r\nDependsOn2=C\r\nDependsOn3=Hollow\r\n"
      "[B]\r\nPackage=b\r\nDependsOn1=D\r\n"
      "[C]\r\nPackage=c_$LANGUAGE_CODE$\r\nDependsOn1=D\r\nDependsOn2=A\r\nSHA256=ab\r\n"
      "[D]\r\nPackage=d\r\n"
      "[Hollow]\r\nDependsOn1=E\r\n[E]\r\nPackage=e\r\n"));
  std::vector<InstallStep> steps;
  // From A the walk reaches D through B, so D and B come first. C finds D already taken and A
  // under way, and adds only itself. Hollow has no package, so neither it nor its dependency E
  // appears.
  ASSERT_EQ(database_.InstallOrder("a", false, &steps), WalkResult::kDone);
  EXPECT_EQ(Sections(steps), (std::vector<std::string>{"D", "B", "C", "A"}));
  // The step carries the package name with the language filled in, unlike FindPackage, which
  // returns the placeholder.
  EXPECT_EQ(steps[2].package, "c_deu");
  EXPECT_EQ(steps[2].sha256_pin, "ab");
  Record(HKEY_CURRENT_USER, "B", "1.0");
  ASSERT_EQ(database_.InstallOrder("A", false, &steps), WalkResult::kDone);
  EXPECT_EQ(Sections(steps), (std::vector<std::string>{"D", "C", "A"}));
  // An unknown object is no error: the walk is done, and the steps left from the call before are
  // cleared.
  ASSERT_EQ(database_.InstallOrder("Unknown", false, &steps), WalkResult::kDone);
  EXPECT_TRUE(steps.empty());
}

// Assemblies far larger than real ones: the walk stays linear, and past its
// bound it stops with a result of its own; a cancel ends it.
TEST_F(AssemblyDatabaseTest, TheWalkIsLinearBoundedAndCancellable) {
  // L0 reaches the last of 16 levels along 2^15 paths, but there are only 31 objects to visit:
  // itself and two on each of the 15 levels below. R0 is not reachable from L0.
  const auto lattice = [](int levels) {
    std::string text;
    for (int level = 0; level < levels; ++level) {
      for (const char* side : {"L", "R"}) {
        text += "[" + std::string(side) + std::to_string(level) + "]\r\nPackage=p" + side +
                std::to_string(level) + "\r\n";
        if (level + 1 < levels) {
          text += "DependsOn1=L" + std::to_string(level + 1) + "\r\nDependsOn2=R" +
                  std::to_string(level + 1) + "\r\n";
        }
      }
    }
    return text;
  };
  // Numbers run from 1 without a gap, since a gap would end the list early.
  const auto fan = [](int dependencies) {
    std::string text = "[Top]\r\nPackage=top\r\n";
    for (int i = 1; i <= dependencies; ++i) {
      text += "DependsOn" + std::to_string(i) + "=D" + std::to_string(i) + "\r\n";
    }
    for (int i = 1; i <= dependencies; ++i) {
      text += "[D" + std::to_string(i) + "]\r\nPackage=d" + std::to_string(i) + "\r\n";
    }
    return text;
  };
  // N499 names N500, which has no section and so no package; the order therefore holds 500 steps,
  // not 501.
  std::string chain;
  for (int i = 0; i < 500; ++i) {
    chain += "[N" + std::to_string(i) + "]\r\nPackage=n\r\nDependsOn1=N" + std::to_string(i + 1) + "\r\n";
  }
  // The fan of 9999 gives 10000 steps with Top included and must still be within the bound; the
  // fan of 100000 must be beyond it, and its step count is not compared.
  const struct {
    const char* what;
    std::string text;
    const char* top;
    WalkResult result;
    size_t steps;
  } cases[] = {
      {"lattice of 16 levels", lattice(16), "L0", WalkResult::kDone, 31},
      {"chain of 500", chain, "N0", WalkResult::kDone, 500},
      {"fan of 9999", fan(9999), "Top", WalkResult::kDone, 10000},
      {"fan of 100000", fan(100000), "Top", WalkResult::kTooManyObjects, 0},
  };
  database_.SetTraceFile(nullptr);
  for (const auto& c : cases) {
    // The same file name serves each case, so setting the file has to load the new text even when
    // the path has not changed.
    database_.SetAssemblyFile(dir_.WriteFile("big.dga", c.text));
    const DWORD start = ::GetTickCount();
    std::vector<InstallStep> steps;
    EXPECT_EQ(database_.InstallOrder(c.top, false, &steps), c.result) << c.what;
    if (c.result == WalkResult::kDone) {
      EXPECT_EQ(steps.size(), c.steps) << c.what;
    }
    EXPECT_FALSE(database_.DoesObjectExistLocally(c.top, nullptr, false, true)) << c.what;
    // The limit covers both walks. The unsigned subtraction stays right even if the tick counter
    // wraps in between.
    EXPECT_LT(::GetTickCount() - start, 20000u) << c.what;
  }
  int asked = 0;
  // Lets the first question pass and cancels at the second, so the walk has to ask repeatedly. The
  // fan of 100000 is still loaded, so kCancelled also shows that the cancel came before the bound
  // was reached.
  database_.SetCancelCheck([&asked] { return ++asked > 1; });
  std::vector<InstallStep> steps;
  EXPECT_EQ(database_.InstallOrder("Top", false, &steps), WalkResult::kCancelled);
}

}  // namespace
}  // namespace wexlor

#include "package-handler/packager.h"

#include <commctrl.h>

#include <algorithm>

#include <string>
#include <vector>

#include "framework/bstr.h"
#include "framework/dialog.h"
#include "framework/message_box.h"
#include "framework/strings.h"
#include "package-handler/package_file_io.h"
#include "package_test_support.h"
#include "resource_ids.h"
#include "testing/test_support.h"

namespace tarvik {
namespace {

using package_format::PackageStatus;
using package_tests::Content;
using testing_support::ReadFileText;
using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::TempDir;

// Entry names of the package at `path`, or "rejected".
std::vector<std::string> EntryNames(const std::string& path) {
  PackageFileReader package;
  if (package.Open(path) != PackageStatus::kOk) return {"rejected"};
  std::vector<std::string> names;
  for (size_t i = 0; i < package.reader().entry_count(); ++i) {
    names.emplace_back(package.reader().entry(i).Name);
  }
  return names;
}

std::string EmbeddedManifest(const std::string& path) {
  PackageFileReader package;
  if (package.Open(path) != PackageStatus::kOk) return "rejected";
  return std::string(package.reader().manifest());
}

class PackagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::SetMessageBoxHookForTesting([this](const std::string& text, const std::string& caption,
                                           UINT type) {
      boxes_.push_back(caption + "|" + text);
      EXPECT_EQ(type, static_cast<UINT>(MB_OK));
      return IDOK;
    });
    packager_ = new CPackager();
  }
  void TearDown() override {
    packager_->Release();
    fw::SetMessageBoxHookForTesting(nullptr);
    fw::SetDialogAnswerForTesting(nullptr);
  }

  void Put(HRESULT (STDMETHODCALLTYPE CPackager::*put)(BSTR), const std::string& value) {
    fw::UniqueBstr text = fw::ToBstr(value);
    ASSERT_TRUE(HrOk((packager_->*put)(text.get())));
  }

  TempDir dir_;
  CPackager* packager_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(PackagerTest, NamesTheOutput) {
  struct Case {
    const char* manifest_name;
    const char* packaging;  // the Packaging section's lines
    std::string output_dir;
    std::string output_dir_and_file_name;
    std::string expected;
  };
  const std::string o = dir_.Join("o");
  const Case cases[] = {
      {"Viewer.dpa", "", "$APPDIR$\\out\\", "", dir_.Join("app\\out\\Viewer.dpf")},
      {"viewer.DPA", "", o, "", o + "\\viewer.dpf"},
      {"m.dpa", "outputfilename=sub\\dir\\pack\r\n", o, "", o + "\\pack.dpf"},
      {"m.dpa", "outputfilename=PACK.DPF\r\n", o, "", o + "\\PACK.DPF"},
      {"m.dpa", "outputfilename=pack.dpa\r\n", o, "", o + "\\pack.dpf"},
      {"m.dpa", "outputfilename=pack.v1\r\n", " " + o + " ", "", o + "\\pack.v1.dpf"},
      {"m.dpa", "outputfilename=pack\r\n", o, "$APPDIR$\\whole.bin", dir_.Join("app\\whole.bin")},
  };
  Put(&CPackager::put_AppDir, dir_.Join("app\\"));
  ASSERT_TRUE(HrOk(packager_->put_SilentOperation(VARIANT_TRUE)));
  for (const Case& c : cases) {
    const std::string manifest =
        dir_.WriteFile(c.manifest_name, std::string("[Packaging]\r\n") + c.packaging);
    Put(&CPackager::put_OutputDir, c.output_dir);
    Put(&CPackager::put_OutputDirAndFileName, c.output_dir_and_file_name);
    packager_->run().PackageFromManifests(manifest);
    bool expand = true;
    EXPECT_EQ(packager_->run().OutputPath(&expand), c.expected) << c.manifest_name << " " << c.packaging;
    EXPECT_FALSE(expand);
    ::DeleteFileA(manifest.c_str());
  }
}

TEST_F(PackagerTest, PackagesAManifestWithAWildcardTree) {
  dir_.WriteFile("src\\readme.txt", "read me");
  dir_.WriteFile("src\\tree\\top.dat", Content(300));
  dir_.WriteFile("src\\tree\\bin\\viewer.dll", Content(10));
  dir_.WriteFile("src\\tree\\bin\\deep\\x.cfg", "x=1");
  const std::string text =
      "[Packaging]\r\noutputfilename=product\r\n"
      "[Install]\r\nReplaceType=1\r\n"
      "[Readme]\r\nsourcedir=$APPDIR$\r\ndestdir=$USERDIR$\r\nfilename=readme.txt\r\n"
      "[Registry]\r\nregroot=HKCU\r\nkey=Software\\X\r\n"
      "[Tree]\r\nsourcedir=$APPDIR$\\tree\r\ndestdir=$APPDIR$\r\nfilename=*.*\r\n";
  const std::string manifest = dir_.WriteFile("product.dpa", text);
  Put(&CPackager::put_AppDir, dir_.Join("src"));
  Put(&CPackager::put_OutputDir, dir_.path());
  fw::UniqueBstr path = fw::ToBstr(manifest);
  ASSERT_TRUE(HrOk(packager_->DoPackagingFromDPA(path.get())));

  const std::string output = dir_.Join("product.dpf");
  std::vector<std::string> names = EntryNames(output);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "readme.txt");
  std::sort(names.begin() + 1, names.end());  // the listing's order within the tree
  EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "bin\\deep\\x.cfg", "bin\\viewer.dll",
                                              "top.dat"}));
  EXPECT_EQ(EmbeddedManifest(output), text);
  EXPECT_EQ(packager_->run().current_manifest(), manifest);
  EXPECT_TRUE(boxes_.empty());

  // With the expand flag the embedded text holds the packaging machine's paths.
  const std::string expanding = dir_.WriteFile("expanding.dpa",
      "[Packaging]\r\nExpandAllDPAReplacersBeforePackagingDPAFile=1\r\n"
      "[Readme]\r\nsourcedir=$APPDIR$\r\nfilename=readme.txt\r\n");
  packager_->run().PackageFromManifests(expanding);
  EXPECT_EQ(EmbeddedManifest(dir_.Join("expanding.dpf")),
            "[Packaging]\r\nExpandAllDPAReplacersBeforePackagingDPAFile=1\r\n"
            "[Readme]\r\nsourcedir=" + dir_.Join("src") + "\r\nfilename=readme.txt\r\n");
}

TEST_F(PackagerTest, OverlongManifestIsRefusedEvenWhenExpansionShrinksIt) {
  std::string text = "[Packaging]\r\nExpandAllDPAReplacersBeforePackagingDPAFile=1\r\n[Pad]\r\nx=";
  while (text.size() <= package_format::kMaxManifestSize) text += "$APPDIR$";
  const std::string manifest = dir_.WriteFile("long.dpa", text + "\r\n");
  Put(&CPackager::put_OutputDir, dir_.path());
  ASSERT_TRUE(HrOk(packager_->put_SilentOperation(VARIANT_TRUE)));
  packager_->run().PackageFromManifests(manifest);
  const std::string output = dir_.Join("long.dpf");
  EXPECT_FALSE(FileExists(output));
  BSTR error = nullptr;
  ASSERT_TRUE(HrOk(packager_->get_LastErrorText(&error)));
  EXPECT_EQ(fw::FromBstr(error), fw::FormatResourceString(IDS_NO_VIEW, {output}));
  ::SysFreeString(error);
}

TEST_F(PackagerTest, SectionWithoutFileNameEndsTheCollection) {
  dir_.WriteFile("a.txt", "a");
  dir_.WriteFile("b.txt", "b");
  const std::string manifest = dir_.WriteFile("m.dpa",
      "[A]\r\nsourcedir=" + dir_.path() + "\r\nfilename=a.txt\r\n"
      "[NoName]\r\ndestdir=" + dir_.path() + "\r\n"
      "[B]\r\nsourcedir=" + dir_.path() + "\r\nfilename=b.txt\r\n");
  Put(&CPackager::put_OutputDir, dir_.path());
  packager_->run().PackageFromManifests(manifest);
  EXPECT_EQ(EntryNames(dir_.Join("m.dpf")), (std::vector<std::string>{"a.txt"}));
}

TEST_F(PackagerTest, GlobalAssemblySectionsOverrideTheManifest) {
  dir_.WriteFile("right\\f.txt", "right");
  dir_.WriteFile("wrong\\f.txt", "wrong");
  const std::string manifest = dir_.WriteFile("m\\m.dpa",
      "[F]\r\nsourcedir=" + dir_.Join("wrong") + "\r\nfilename=f.txt\r\n");
  dir_.WriteFile("m\\ferroview.dga",
                 "[F]\r\npackage=m\r\nsourcedir=" + dir_.Join("right") + "\r\nfilename=f.txt\r\n");
  EXPECT_EQ(packager_->run().GlobalAssemblyFor(manifest), dir_.Join("m\\ferroview.dga"));
  Put(&CPackager::put_OutputDir, dir_.path());
  packager_->run().PackageFromManifests(manifest);
  EXPECT_EQ(packager_->run().file_list().at(0).source_path, dir_.Join("right\\f.txt"));

  // Not beside the manifest: beside AppDir; a set path wins.
  Put(&CPackager::put_AppDir, dir_.Join("app"));
  EXPECT_EQ(packager_->run().GlobalAssemblyFor(dir_.Join("elsewhere\\x.dpa")),
            dir_.Join("app\\ferroview.dga"));
  Put(&CPackager::put_GlobalAssemblyPath, "c:\\g.dga");
  EXPECT_EQ(packager_->run().GlobalAssemblyFor(manifest), "c:\\g.dga");
}

TEST_F(PackagerTest, PackagesEveryManifestOfAList) {
  dir_.WriteFile("one.txt", "1");
  dir_.WriteFile("two.txt", "2");
  dir_.WriteFile("lists\\first.dpa",
                 "[F]\r\nsourcedir=" + dir_.path() + "\r\nfilename=one.txt\r\n");
  const std::string second = dir_.WriteFile("other\\second.dpa",
      "[F]\r\nsourcedir=" + dir_.path() + "\r\nfilename=two.txt\r\n");
  const std::string list = dir_.WriteFile("lists\\all.DAL",
      "[GlobalAssembly]\r\nFilename=mine.dga\r\n"
      "[First]\r\nPath=first.dpa\r\n"
      "[Empty]\r\n"
      "[Second]\r\nPath=" + second + "\r\n");
  Put(&CPackager::put_OutputDir, dir_.Join("out"));
  ::CreateDirectoryA(dir_.Join("out").c_str(), nullptr);
  packager_->run().PackageFromManifests(list);
  EXPECT_EQ(EntryNames(dir_.Join("out\\first.dpf")), (std::vector<std::string>{"one.txt"}));
  EXPECT_EQ(EntryNames(dir_.Join("out\\second.dpf")), (std::vector<std::string>{"two.txt"}));
  EXPECT_EQ(packager_->run().current_manifest(), second);
  // The list's assembly name stays for later runs.
  Put(&CPackager::put_AppDir, dir_.Join("app"));
  EXPECT_EQ(packager_->run().GlobalAssemblyFor(dir_.Join("x\\y.dpa")), dir_.Join("app\\mine.dga"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PackagerTest, MissingFileInASilentRunStopsWithoutAMessageBox) {
  dir_.WriteFile("one.txt", "1");
  const std::string manifest = dir_.WriteFile("m.dpa",
      "[Gone]\r\nsourcedir=" + dir_.path() + "\r\nfilename=gone.txt\r\n"
      "[One]\r\nsourcedir=" + dir_.path() + "\r\nfilename=one.txt\r\n");
  const std::string list = dir_.WriteFile("l.dal", "[A]\r\nPath=m.dpa\r\n[B]\r\nPath=m.dpa\r\n");
  Put(&CPackager::put_OutputDir, dir_.path());
  ASSERT_TRUE(HrOk(packager_->put_SilentOperation(VARIANT_TRUE)));
  packager_->run().PackageFromManifests(list);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(FileExists(dir_.Join("m.dpf")));
  LONG number = 0;
  ASSERT_TRUE(HrOk(packager_->get_LastErrorNumber(&number)));
  EXPECT_EQ(number, 1);
  const std::string gone = dir_.Join("gone.txt");
  const std::string expected =
      fw::FormatResourceString(IDS_FILE_TO_ADD_NOT_OPENED, {gone, manifest}) + ": " +
      fw::SystemErrorText(ERROR_FILE_NOT_FOUND);
  BSTR text = nullptr;
  ASSERT_TRUE(HrOk(packager_->get_LastErrorText(&text)));
  EXPECT_EQ(fw::FromBstr(text), expected);
  EXPECT_NE(expected.find(gone), std::string::npos);
  ::SysFreeString(text);

  // Not silent: the message box shows, and the run goes on with the rest.
  ASSERT_TRUE(HrOk(packager_->put_SilentOperation(-2)));  // only VARIANT_TRUE counts
  VARIANT_BOOL silent = VARIANT_TRUE;
  ASSERT_TRUE(HrOk(packager_->get_SilentOperation(&silent)));
  EXPECT_EQ(silent, VARIANT_FALSE);
  packager_->run().PackageFromManifests(manifest);
  EXPECT_EQ(boxes_, (std::vector<std::string>{std::string(kPackagerCaption) + "|" + expected}));
  EXPECT_EQ(EntryNames(dir_.Join("m.dpf")), (std::vector<std::string>{"one.txt"}));
}

TEST_F(PackagerTest, AddFileAndDoPackaging) {
  dir_.WriteFile("f\\a.txt", "a");
  dir_.WriteFile("f\\b.txt", "b");
  dir_.WriteFile("f\\sub\\c.txt", "c");
  fw::UniqueBstr flat = fw::ToBstr(dir_.Join("f\\*"));
  ASSERT_TRUE(HrOk(packager_->AddFile(flat.get(), 4)));
  ASSERT_EQ(packager_->run().file_list().size(), 2u);
  for (const PackageItem& item : packager_->run().file_list()) {
    EXPECT_EQ(item.subdirectory, "");
    EXPECT_EQ(item.install_flags, 4u);
  }
  fw::UniqueBstr tree = fw::ToBstr(dir_.Join("f\\*.*"));
  ASSERT_TRUE(HrOk(packager_->AddFile(tree.get(), 1)));
  EXPECT_EQ(packager_->run().file_list().size(), 5u);  // duplicates are kept
  fw::UniqueBstr gone = fw::ToBstr(dir_.Join("gone.txt"));
  EXPECT_EQ(packager_->AddFile(gone.get(), 0), E_INVALIDARG);
  EXPECT_EQ(boxes_.size(), 1u);

  // Without a manifest and a file name the output is the folder itself.
  Put(&CPackager::put_OutputDir, dir_.path());
  EXPECT_EQ(packager_->DoPackaging(), E_ACCESSDENIED);
  EXPECT_EQ(boxes_.back(), std::string(kPackagerCaption) + "|" +
                               fw::FormatResourceString(IDS_OUTPUT_NOT_CREATED, {dir_.path()}));

  Put(&CPackager::put_OutputDirAndFileName, dir_.Join("list.dpf"));
  ASSERT_TRUE(HrOk(packager_->DoPackaging()));
  EXPECT_EQ(EntryNames(dir_.Join("list.dpf")).size(), 5u);
  EXPECT_EQ(EmbeddedManifest(dir_.Join("list.dpf")), "");
  ASSERT_TRUE(HrOk(packager_->ResetFileList()));
  EXPECT_TRUE(packager_->run().file_list().empty());
}

TEST_F(PackagerTest, TrailingBackslashDroppedFromFolderProperties) {
  Put(&CPackager::put_AppDir, "c:\\app\\\\");
  Put(&CPackager::put_OutputDirAndFileName, "c:\\out\\");
  BSTR value = nullptr;
  ASSERT_TRUE(HrOk(packager_->get_AppDir(&value)));
  EXPECT_EQ(fw::FromBstr(value), "c:\\app\\");
  ::SysFreeString(value);
  ASSERT_TRUE(HrOk(packager_->get_OutputDirAndFileName(&value)));
  EXPECT_EQ(fw::FromBstr(value), "c:\\out\\");
  ::SysFreeString(value);
}

TEST_F(PackagerTest, ProgressWindowIsDialog202OnItsOwnThread) {
  struct Seen {
    int template_id = 0;
    bool has_bar = false, has_text = false, topmost = false;
    DWORD thread = 0;
  } seen;
  fw::SetDialogAnswerForTesting([&seen](int template_id, HWND dialog) {
    seen.template_id = template_id;
    seen.has_bar = ::GetDlgItem(dialog, IDC_PACKAGING_BAR) != nullptr;
    seen.has_text = ::GetDlgItem(dialog, IDC_PACKAGING_TEXT) != nullptr;
    seen.topmost = (::GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    seen.thread = ::GetCurrentThreadId();
    return fw::kDialogRunsOn;
  });
  CPackagingProgressThread progress;
  ASSERT_TRUE(progress.Start());
  ASSERT_TRUE(progress.WaitForWindow());
  const HWND window = progress.window();
  ASSERT_NE(window, nullptr);
  progress.Update(std::string(600, 'x'), 3, 7);
  char text[700] = {};
  for (int i = 0; i < 200 && (text[0] == 0 || seen.thread == 0); ++i) {
    ::Sleep(10);
    ::GetDlgItemTextA(window, IDC_PACKAGING_TEXT, text, sizeof(text));
  }
  EXPECT_EQ(std::string(text), std::string(CPackagingProgressThread::kMaxTextLength, 'x'));
  const HWND bar = ::GetDlgItem(window, IDC_PACKAGING_BAR);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 3);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 7);
  progress.Close(kProgressCloseTimeoutMs);
  EXPECT_FALSE(progress.running());
  EXPECT_EQ(seen.template_id, IDD_PACKAGING_PROGRESS);
  EXPECT_TRUE(seen.has_bar);
  EXPECT_TRUE(seen.has_text);
  EXPECT_TRUE(seen.topmost);
  EXPECT_NE(seen.thread, ::GetCurrentThreadId());

  // A close before the window exists still ends the thread at once.
  CPackagingProgressThread early;
  ASSERT_TRUE(early.Start());
  early.Close(kProgressCloseTimeoutMs);
  EXPECT_FALSE(early.running());

  // The user's Hide button closes the window only.
  fw::SetDialogAnswerForTesting([](int, HWND) { return static_cast<INT_PTR>(IDCANCEL); });
  CPackagingProgressThread hidden;
  ASSERT_TRUE(hidden.Start());
  EXPECT_TRUE(hidden.Wait(5000));
  EXPECT_EQ(hidden.window(), nullptr);
  hidden.Update("after", 1, 2);
  hidden.Close(kProgressCloseTimeoutMs);
}

}  // namespace
}  // namespace tarvik

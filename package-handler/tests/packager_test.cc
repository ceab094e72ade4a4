/*
 * Builds packages from manifests, manifest lists and hand-filled file lists, then reads the output
 * back to check entry names, embedded text, versions and reported errors. PackagerTest goes
 * through the COM methods of CPackager and catches its message boxes in a hook; PackagingRunTest
 * drives the PackagingRun beneath it, with callbacks that record progress and errors, and so sees
 * result codes that the COM method hides. Settings and the file list live on between runs: adding
 * a path appends to the list, a manifest run replaces it, and writing packs it as it stands.
 */
#include "package-handler/packager.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "common/file_version.h"
#include "framework/bstr.h"
#include "framework/dialog.h"
#include "framework/message_box.h"
#include "framework/strings.h"
#include "package-handler/package_file_io.h"
#include "package-handler/resources/resource_ids.h"
#include "package-handler/tests/package_test_support.h"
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
  // The marker keeps a package that does not open apart from one without entries, which gives an
  // empty vector.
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
  // The text is copied out because the reader goes away with this function. An empty result means
  // a package without a manifest, not a failure.
  return std::string(package.reader().manifest());
}

class PackagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook answers OK at once, where a real box would wait for a user, and keeps
    // "caption|text" for the tests to compare. It captures this fixture, so TearDown has to remove
    // it.
    fw::SetMessageBoxHookForTesting([this](const std::string& text, const std::string& caption,
                                           UINT type) {
      boxes_.push_back(caption + "|" + text);
      EXPECT_EQ(type, static_cast<UINT>(MB_OK));
      return IDOK;
    });
    packager_ = new CPackager();
  }
  void TearDown() override {
    // The packager goes first, while the hook is still in place to catch a box.
    packager_->Release();
    fw::SetMessageBoxHookForTesting(nullptr);
    fw::SetDialogAnswerForTesting(nullptr);
  }

  // Sets a text property through a pointer to its setter. The calling convention is part of the
  // pointer's type, since COM methods on 32-bit Windows do not use the default one for members.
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
  // Without outputfilename the manifest's own name is used, with its extension replaced. From
  // outputfilename only the last path part counts; .dpf is kept in its own case, .dpa is replaced,
  // and another ending is taken as part of the name, so pack.v1 becomes pack.v1.dpf. Blanks around
  // the folder are dropped. A full path, as in the last case, overrides both and keeps its .bin.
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
    // Needed only to load the manifest that OutputPath works from; whether a package was written
    // is not checked.
    packager_->run().PackageFromManifests(manifest);
    // Starts as true, so the false below has to come from OutputPath, for a manifest without the
    // expand flag.
    bool expand = true;
    EXPECT_EQ(packager_->run().OutputPath(&expand), c.expected)
        << c.manifest_name << " " << c.packaging;
    EXPECT_FALSE(expand);
    ::DeleteFileA(manifest.c_str());
  }
}

TEST_F(PackagerTest, PackagesAManifestWithAWildcardTree) {
  dir_.WriteFile("src\\readme.txt", "read me");
  dir_.WriteFile("src\\tree\\top.dat", Content(300));
  dir_.WriteFile("src\\tree\\bin\\viewer.dll", Content(10));
  dir_.WriteFile("src\\tree\\bin\\deep\\x.cfg", "x=1");
  // Packaging, Install and Registry name no file, yet the collection goes on past them to Tree.
  // Other sections without a filename end it, as SectionWithoutFileNameEndsTheCollection shows.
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
  // Names are relative to the folder of the wildcard, so src\tree\bin\deep\x.cfg is stored as
  // bin\deep\x.cfg. The single readme.txt is stored without a folder.
  EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "bin\\deep\\x.cfg", "bin\\viewer.dll",
                                              "top.dat"}));
  // Without the expand flag the text goes in byte for byte, with $APPDIR$ and $USERDIR$ left for
  // the installing side.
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
  // The size limit applies to the text as written, so an expansion that shortens it cannot make it
  // acceptable. The loop stops at the first length above kMaxManifestSize.
  std::string text = "[Packaging]\r\nExpandAllDPAReplacersBeforePackagingDPAFile=1\r\n[Pad]\r\nx=";
  while (text.size() <= package_format::kMaxManifestSize) text += "$APPDIR$";
  const std::string manifest = dir_.WriteFile("long.dpa", text + "\r\n");
  Put(&CPackager::put_OutputDir, dir_.path());
  ASSERT_TRUE(HrOk(packager_->put_SilentOperation(VARIANT_TRUE)));
  packager_->run().PackageFromManifests(manifest);
  const std::string output = dir_.Join("long.dpf");
  // The refusal must come without an output file, and the error is recorded even though the run is
  // silent.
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
  // The collection stops at NoName, so b.txt is left out although it exists. What was gathered
  // before that point is still packed, and the run does not count as failed.
  EXPECT_EQ(EntryNames(dir_.Join("m.dpf")), (std::vector<std::string>{"a.txt"}));
}

TEST_F(PackagerTest, GlobalAssemblySectionsOverrideTheManifest) {
  dir_.WriteFile("right\\f.txt", "right");
  dir_.WriteFile("wrong\\f.txt", "wrong");
  const std::string manifest = dir_.WriteFile("m\\m.dpa",
      "[F]\r\nsourcedir=" + dir_.Join("wrong") + "\r\nfilename=f.txt\r\n");
  // A section in the assembly file beside the manifest wins over the manifest's section of the
  // same name, so F is taken from "right".
  dir_.WriteFile("m\\ferroview.dga",
                 "[F]\r\npackage=m\r\nsourcedir=" + dir_.Join("right") + "\r\nfilename=f.txt\r\n");
  EXPECT_EQ(packager_->run().GlobalAssemblyFor(manifest), dir_.Join("m\\ferroview.dga"));
  Put(&CPackager::put_OutputDir, dir_.path());
  packager_->run().PackageFromManifests(manifest);
  // The source path is compared because both folders would give the same entry name, f.txt.
  EXPECT_EQ(packager_->run().file_list().at(0).source_path, dir_.Join("right\\f.txt"));

  // Not beside the manifest: beside AppDir; a set path wins.
  Put(&CPackager::put_AppDir, dir_.Join("app"));
  // The file was not created in either folder, so the fallback beside AppDir is a computed path
  // that may not exist.
  EXPECT_EQ(packager_->run().GlobalAssemblyFor(dir_.Join("elsewhere\\x.dpa")),
            dir_.Join("app\\ferroview.dga"));
  // Wins even over the assembly file that does exist beside this manifest.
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
  // A relative Path starts at the list's own folder, an absolute one is taken as it is, and a
  // section without Path is skipped rather than ending the list. The upper-case extension is still
  // recognized as a list.
  const std::string list = dir_.WriteFile("lists\\all.DAL",
      "[GlobalAssembly]\r\nFilename=mine.dga\r\n"
      "[First]\r\nPath=first.dpa\r\n"
      "[Empty]\r\n"
      "[Second]\r\nPath=" + second + "\r\n");
  // The folder has to be created by the test, as a run fails on a missing one instead of making
  // it.
  Put(&CPackager::put_OutputDir, dir_.Join("out"));
  ::CreateDirectoryA(dir_.Join("out").c_str(), nullptr);
  packager_->run().PackageFromManifests(list);
  EXPECT_EQ(EntryNames(dir_.Join("out\\first.dpf")), (std::vector<std::string>{"one.txt"}));
  EXPECT_EQ(EntryNames(dir_.Join("out\\second.dpf")), (std::vector<std::string>{"two.txt"}));
  // After a list, the current manifest is the last one packed and not the list itself.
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
  // Both sections lead to the same manifest, whose first file is missing.
  const std::string list = dir_.WriteFile("l.dal", "[A]\r\nPath=m.dpa\r\n[B]\r\nPath=m.dpa\r\n");
  Put(&CPackager::put_OutputDir, dir_.path());
  ASSERT_TRUE(HrOk(packager_->put_SilentOperation(VARIANT_TRUE)));
  packager_->run().PackageFromManifests(list);
  EXPECT_TRUE(boxes_.empty());
  // Either pass over the manifest would write m.dpf, so its absence shows that the first failure
  // ended the run, although one.txt was there to be packed.
  EXPECT_FALSE(FileExists(dir_.Join("m.dpf")));
  LONG number = 0;
  ASSERT_TRUE(HrOk(packager_->get_LastErrorNumber(&number)));
  EXPECT_EQ(number, 1);
  const std::string gone = dir_.Join("gone.txt");
  // The message names the missing file and the manifest that asked for it, followed by the
  // system's text for the error.
  const std::string expected =
      fw::FormatResourceString(IDS_FILE_TO_ADD_NOT_OPENED, {gone, manifest}) + ": " +
      fw::SystemErrorText(ERROR_FILE_NOT_FOUND);
  BSTR text = nullptr;
  ASSERT_TRUE(HrOk(packager_->get_LastErrorText(&text)));
  EXPECT_EQ(fw::FromBstr(text), expected);
  // Guards the comparison above: if the resource text did not load or lost its placeholder, both
  // sides would be wrong in the same way and still match.
  EXPECT_NE(expected.find(gone), std::string::npos);
  ::SysFreeString(text);

  // Not silent: the message box shows, and the run goes on with the rest.
  ASSERT_TRUE(HrOk(packager_->put_SilentOperation(-2)));  // only VARIANT_TRUE counts
  // Preset to the opposite, so that the getter has to write VARIANT_FALSE.
  VARIANT_BOOL silent = VARIANT_TRUE;
  ASSERT_TRUE(HrOk(packager_->get_SilentOperation(&silent)));
  EXPECT_EQ(silent, VARIANT_FALSE);
  packager_->run().PackageFromManifests(manifest);
  EXPECT_EQ(boxes_, (std::vector<std::string>{std::string(kPackagerCaption) + "|" + expected}));
  // The missing file is skipped and the rest is packed, so outside silent mode an incomplete
  // package is possible and the box is the sign of it.
  EXPECT_EQ(EntryNames(dir_.Join("m.dpf")), (std::vector<std::string>{"one.txt"}));
}

TEST_F(PackagerTest, ThreadCount) {
  LONG count = 0;
  ASSERT_TRUE(HrOk(packager_->get_ThreadCount(&count)));
  // Read before any value is set, this is the default that a later 0 has to bring back.
  const LONG cores = count;
  EXPECT_GE(cores, 1);
  // Both ends of the range, 1 and 64, and a value between them must reach the settings unchanged.
  for (const LONG value : {1L, 3L, 64L}) {
    ASSERT_TRUE(HrOk(packager_->put_ThreadCount(value)));
    ASSERT_TRUE(HrOk(packager_->get_ThreadCount(&count)));
    EXPECT_EQ(count, value);
    EXPECT_EQ(packager_->run().settings().thread_count, static_cast<unsigned>(value));
  }
  // Just outside the range on each side: 0 is allowed and means the default, so -1 is the first
  // refused value below and 65 the first above.
  EXPECT_EQ(packager_->put_ThreadCount(-1), E_INVALIDARG);
  EXPECT_EQ(packager_->put_ThreadCount(65), E_INVALIDARG);
  ASSERT_TRUE(HrOk(packager_->put_ThreadCount(0)));
  ASSERT_TRUE(HrOk(packager_->get_ThreadCount(&count)));
  EXPECT_EQ(count, cores);
}

TEST_F(PackagerTest, AddFileAndDoPackaging) {
  dir_.WriteFile("f\\a.txt", "a");
  dir_.WriteFile("f\\b.txt", "b");
  dir_.WriteFile("f\\sub\\c.txt", "c");
  // A lone * takes the files of the folder itself, while the *.* used below goes into subfolders
  // as well. That gives 2 and then 3 more entries, 5 in all, with a.txt and b.txt listed twice.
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
  // A path that matches nothing is refused and shown in a box; the entries already listed stay.
  EXPECT_EQ(packager_->AddFile(gone.get(), 0), E_INVALIDARG);
  EXPECT_EQ(boxes_.size(), 1u);

  // Without a manifest and a file name the output is the folder itself.
  Put(&CPackager::put_OutputDir, dir_.path());
  // Windows answers an attempt to open a folder as a file for writing with access denied. The list
  // survives the failure, so the next call still packs all five entries.
  EXPECT_EQ(packager_->DoPackaging(), E_ACCESSDENIED);
  EXPECT_EQ(boxes_.back(), std::string(kPackagerCaption) + "|" +
                               fw::FormatResourceString(IDS_OUTPUT_NOT_CREATED, {dir_.path()}));

  Put(&CPackager::put_OutputDirAndFileName, dir_.Join("list.dpf"));
  ASSERT_TRUE(HrOk(packager_->DoPackaging()));
  EXPECT_EQ(EntryNames(dir_.Join("list.dpf")).size(), 5u);
  // No manifest was loaded in this test, so there is no text to embed.
  EXPECT_EQ(EmbeddedManifest(dir_.Join("list.dpf")), "");
  ASSERT_TRUE(HrOk(packager_->ResetFileList()));
  EXPECT_TRUE(packager_->run().file_list().empty());
}

TEST_F(PackagerTest, WindowClosedMidRunAndFailedWriteKeepTheRunGoing) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    // Spreads the files over d0, d1 and d2, with sizes from 3000 to 3299 bytes.
    dir_.WriteFile("tree\\d" + std::to_string(i % 3) + "\\f" + std::to_string(i) + ".dat",
                   Content(3000 + i));
  }
  const std::string manifest = dir_.WriteFile("tree.dpa",
      "[Tree]\r\nsourcedir=" + dir_.Join("tree") + "\r\nfilename=*.*\r\n");
  // Written by the dialog's thread and read by the test's thread, hence atomic.
  std::atomic<HWND> window{nullptr};
  // kDialogRunsOn leaves the dialog open instead of answering it, so the test can close it at a
  // moment of its own choosing.
  fw::SetDialogAnswerForTesting([&window](int, HWND dialog) {
    window.store(dialog);
    return fw::kDialogRunsOn;
  });
  // The user closes the window at the run's first report, before any file
  // is packed; the report waits until the window is gone.
  PackagingCallbacks& callbacks = packager_->run().callbacks();
  // Kept for two uses: the wrapper below passes each report on to it, and it is put back
  // afterwards, because the wrapper refers to local variables of this test.
  const auto shown = callbacks.progress;
  int reports = 0;
  bool closed_before_packing = false;
  callbacks.progress = [&](const std::string& text, int position, int total) {
    shown(text, position, total);
    // Only the first report closes the window; the later ones are passed on to a window that no
    // longer exists, which is the case under test.
    if (reports++ != 0) return;
    // The dialog's thread hands the window to the answer after it is shown.
    for (int i = 0; i < 500 && !window.load(); ++i) ::Sleep(10);
    const HWND open = window.load();
    // Leaves closed_before_packing false, so the test fails below instead of passing without
    // having closed a window.
    if (!open) return;
    ::SendMessageA(open, WM_COMMAND, IDCANCEL, 0);
    // Waits at most 500 times 10 ms, five seconds, for the dialog's thread to destroy the window.
    for (int i = 0; i < 500 && ::IsWindow(open); ++i) ::Sleep(10);
    // The output must not exist yet either; otherwise the window would have been closed too late
    // to show anything.
    closed_before_packing = !::IsWindow(open) && !FileExists(dir_.Join("tree.dpf"));
  };
  Put(&CPackager::put_OutputDir, dir_.path());
  fw::UniqueBstr path = fw::ToBstr(manifest);
  EXPECT_TRUE(HrOk(packager_->DoPackagingFromDPA(path.get())));
  callbacks.progress = shown;
  ASSERT_NE(window.load(), nullptr);
  ASSERT_TRUE(closed_before_packing) << reports << " reports";
  // Closing the window is no cancel: all 300 files are in the package.
  EXPECT_EQ(EntryNames(dir_.Join("tree.dpf")).size(), static_cast<size_t>(kFiles));
  EXPECT_TRUE(boxes_.empty());

  // A package that cannot be written is reported; the method still succeeds.
  Put(&CPackager::put_OutputDir, dir_.Join("no such folder"));
  EXPECT_TRUE(HrOk(packager_->DoPackagingFromDPA(path.get())));
  const std::string expected = std::string(kPackagerCaption) + "|" +
      fw::FormatResourceString(IDS_OUTPUT_NOT_CREATED, {dir_.Join("no such folder\\tree.dpf")});
  // Comparing the whole vector also shows that the failure was reported once and that the first
  // run raised no box.
  EXPECT_EQ(boxes_, (std::vector<std::string>{expected}));
  LONG number = 0;
  ASSERT_TRUE(HrOk(packager_->get_LastErrorNumber(&number)));
  EXPECT_EQ(number, 1);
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
  // Runs on the dialog's thread, so the thread id taken here can be compared with the test's own
  // at the end.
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
  // The text has to be cut to kMaxTextLength. The 700-byte buffer below could hold all 600
  // characters, so a shorter result comes from Update and not from reading it back.
  progress.Update(std::string(600, 'x'), 3, 7);
  char text[700] = {};
  // The update reaches the window through another thread, so the test polls for up to 200 times 10
  // ms, two seconds, until the text is there and the dialog's answer has run.
  for (int i = 0; i < 200 && (text[0] == 0 || seen.thread == 0); ++i) {
    ::Sleep(10);
    ::GetDlgItemTextA(window, IDC_PACKAGING_TEXT, text, sizeof(text));
  }
  EXPECT_EQ(std::string(text), std::string(CPackagingProgressThread::kMaxTextLength, 'x'));
  const HWND bar = ::GetDlgItem(window, IDC_PACKAGING_BAR);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 3);
  // With FALSE the message returns the upper limit of the range, here the total.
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
  // With the window gone, Update and Close have nothing to act on; the test passes if neither
  // hangs or crashes.
  hidden.Update("after", 1, 2);
  hidden.Close(kProgressCloseTimeoutMs);
}

// The run without the COM class: what it reports and what it returns.
class PackagingRunTest : public ::testing::Test {
 protected:
  // The lambdas store only the fixture's address, so they may use members declared further down,
  // which exist by the time a test starts a run.
  PackagingRun run_{{[this](const std::string& text, int position, int total) {
                       progress_.push_back({text, position, total});
                     },
                     [this](const std::string& text) { errors_.push_back(text); }}};

  struct Progress {
    std::string text;
    int position, total;
  };
  TempDir dir_;
  std::vector<Progress> progress_;
  std::vector<std::string> errors_;
};

TEST_F(PackagingRunTest, ProgressIsThrottledAndSilentRunsReportNone) {
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile("many\\f" + std::to_string(i) + ".txt", "x");
  run_.settings().output_dir_and_file_name = dir_.Join("many.dpf");
  // The pattern is expanded here, so the list already holds 400 single files before the write
  // begins.
  ASSERT_TRUE(HrOk(run_.AddPath(dir_.Join("many\\*"), 0)));
  ASSERT_EQ(run_.file_list().size(), static_cast<size_t>(kFiles));

  const ULONGLONG start = ::GetTickCount64();
  ASSERT_TRUE(HrOk(run_.WritePackage()));
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  ASSERT_FALSE(progress_.empty());
  // One report at the start and then at most one for each full interval, so a quick write may
  // report once for all 400 files.
  EXPECT_LE(progress_.size(), 1 + elapsed / kProgressIntervalMs);
  EXPECT_EQ(progress_[0].text,
            fw::FormatResourceString(IDS_PACKAGING_FILE, {run_.file_list()[0].source_path}));
  // A report comes before its file is packed, so the first one stands at 0 of 400 and names the
  // first file.
  EXPECT_EQ(progress_[0].position, 0);
  EXPECT_EQ(progress_[0].total, kFiles);

  progress_.clear();
  run_.settings().silent = true;
  ASSERT_TRUE(HrOk(run_.WritePackage()));
  const std::string manifest = dir_.WriteFile("m.dpa",
      "[A]\r\nsourcedir=" + dir_.Join("many") + "\r\nfilename=f1.txt\r\n");
  ASSERT_TRUE(HrOk(run_.PackageFromManifests(manifest)));
  EXPECT_TRUE(progress_.empty());
  // The manifest run replaced the 400 listed files with its own single one, while the full output
  // path from the settings still decided where the package went.
  EXPECT_EQ(EntryNames(dir_.Join("many.dpf")), (std::vector<std::string>{"f1.txt"}));
}

TEST_F(PackagingRunTest, SourceGoneOrLockedAfterListingFailsWithoutAPackage) {
  struct Case {
    const char* what;
    HRESULT expected;
  };
  const Case cases[] = {
      {"vanished", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"locked", HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
  };
  const std::string output = dir_.Join("out.dpf");
  run_.settings().output_dir_and_file_name = output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second round would also list the files of the first. The sources are
    // written anew for the same reason, as the first round deletes b.txt.
    run_.ResetFileList();
    errors_.clear();
    dir_.WriteFile("src\\a.txt", package_tests::Content(5000));
    const std::string victim = dir_.WriteFile("src\\b.txt", package_tests::Content(5000));
    // Both files must still be there when they are listed; only then is b.txt removed or locked,
    // so that the failure falls into WritePackage and not into AddPath.
    ASSERT_TRUE(HrOk(run_.AddPath(dir_.Join("src\\*"), 0)));
    fw::UniqueHandle lock;
    if (c.expected == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      ASSERT_TRUE(::DeleteFileA(victim.c_str()));
    } else {
      // A share mode of 0 makes every other open of the file fail with a sharing violation until
      // the handle is closed at the end of the round.
      lock.reset(::CreateFileA(victim.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(lock);
    }
    EXPECT_EQ(run_.WritePackage(), c.expected);
    // The result carries the cause, while the message names the output and not the source that
    // failed.
    EXPECT_EQ(errors_, (std::vector<std::string>{
                           fw::FormatResourceString(IDS_NOT_OPENED, {output})}));
    EXPECT_EQ(run_.last_error_number(), 1);
    // The intact a.txt stands before b.txt in the folder, yet no partial package may remain.
    EXPECT_FALSE(FileExists(output));
  }
}

TEST_F(PackagingRunTest, OutputNamingADeviceIsRefused) {
  ASSERT_TRUE(HrOk(run_.AddPath(dir_.WriteFile("a.txt", "a"), 0)));
  // NUL is the null device even behind a folder, and older Windows versions treat nul.dpf the same
  // way. A write there would seem to succeed and leave no package, so the name is refused
  // beforehand.
  for (const char* name : {"NUL", "nul.dpf"}) {
    SCOPED_TRACE(name);
    errors_.clear();
    run_.settings().output_dir_and_file_name = dir_.Join(name);
    EXPECT_EQ(run_.WritePackage(), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    EXPECT_EQ(errors_, (std::vector<std::string>{
                           fw::FormatResourceString(IDS_OUTPUT_NOT_CREATED, {dir_.Join(name)})}));
  }
}

TEST_F(PackagingRunTest, OutputInUseIsLeftAsItIs) {
  ASSERT_TRUE(HrOk(run_.AddPath(dir_.WriteFile("a.txt", "a"), 0)));
  const std::string output = dir_.WriteFile("busy.dpf", "another run's package");
  run_.settings().output_dir_and_file_name = output;
  {
    // Stands for another program that shares nothing. The handle closes with this block, so that
    // the file can be read again for the comparison below.
    fw::UniqueHandle other(::CreateFileA(output.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(other);
    EXPECT_EQ(run_.WritePackage(), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
  }
  // The old content must survive, so the output may be neither truncated nor deleted before it is
  // known to be available.
  EXPECT_EQ(ReadFileText(output), "another run's package");
  EXPECT_EQ(errors_, (std::vector<std::string>{
                         fw::FormatResourceString(IDS_OUTPUT_NOT_CREATED, {output})}));
}

TEST_F(PackagingRunTest, FailedWriteIsTheRunsResult) {
  dir_.WriteFile("one.txt", "1");
  const std::string manifest = dir_.WriteFile("m.dpa",
      "[One]\r\nsourcedir=" + dir_.path() + "\r\nfilename=one.txt\r\n");
  run_.settings().output_dir = dir_.Join("no such folder");
  // Here the write error is the return value, whereas CPackager::DoPackagingFromDPA succeeds in
  // the same situation and only reports it.
  EXPECT_EQ(run_.PackageFromManifests(manifest), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(errors_, (std::vector<std::string>{fw::FormatResourceString(
                         IDS_OUTPUT_NOT_CREATED, {dir_.Join("no such folder\\m.dpf")})}));

  // A silent run that cannot add a file stops with that failure.
  run_.settings().silent = true;
  const std::string broken = dir_.WriteFile("broken.dpa",
      "[Gone]\r\nsourcedir=" + dir_.path() + "\r\nfilename=gone.txt\r\n");
  // The code is the one that adding a missing path gives, not the file system's own error.
  EXPECT_EQ(run_.PackageFromManifests(broken), E_INVALIDARG);
}

TEST_F(PackagingRunTest, ExecutablesKeepTheirVersion) {
  const std::string dll = dir_.Join("Tarvik.dll");
  ASSERT_TRUE(::CopyFileA((testing_support::ExecutableDir() + "\\Tarvik.dll").c_str(),
                          dll.c_str(), FALSE));
  DWORD ms = 0, ls = 0;
  ASSERT_TRUE(common::GetFileFixedVersion(dll, &ms, &ls));
  // With a version of zero the comparison below would also pass if the version were never stored.
  ASSERT_NE(ms | ls, 0u);
  // Begins like an executable, so looking at the first two letters alone would not be enough to
  // tell that it has no version.
  const std::string text = dir_.WriteFile("text.txt", "MZ but no executable");
  run_.settings().output_dir_and_file_name = dir_.Join("v.dpf");
  ASSERT_TRUE(HrOk(run_.AddPath(dll, 0)));
  ASSERT_TRUE(HrOk(run_.AddPath(text, 0)));
  ASSERT_TRUE(HrOk(run_.WritePackage()));
  PackageFileReader package;
  ASSERT_EQ(package.Open(dir_.Join("v.dpf")), PackageStatus::kOk);
  EXPECT_EQ(package.reader().entry(0).FileVersionMS, ms);
  EXPECT_EQ(package.reader().entry(0).FileVersionLS, ls);
  // A file without version information is packed like the others, with both halves of its version
  // at zero.
  EXPECT_EQ(package.reader().entry(1).FileVersionMS, 0u);
  EXPECT_EQ(package.reader().entry(1).FileVersionLS, 0u);
}

// Adds nothing to its base; a suite name of its own lets a test filter select this test alone.
class PackagerFullDiskTest : public PackagingRunTest {};

TEST_F(PackagerFullDiskTest, FullDiskFailsAndLeavesNoPackage) {
  char folder[MAX_PATH] = {};
  // The call returns 0 for a variable that is not set, so an ordinary run skips the test.
  if (!::GetEnvironmentVariableA("TARVIK_FULL_DISK_DIR", folder, MAX_PATH)) {
    GTEST_SKIP() << "needs a small file system; run by packager_full_disk_test.sh";
  }
  std::string noise(3 << 20, '\0');
  uint32_t state = 12345;
  // Fills 3 MiB with pseudo-random bytes, which hardly compress, so the package cannot shrink
  // enough to fit. The fixed seed gives the same bytes in each run, and the shift drops the low
  // bits, which repeat in short cycles in such a generator.
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 23);
  dir_.WriteFile("small.txt", "fits");
  dir_.WriteFile("big.bin", noise);
  const std::string output = std::string(folder) + "\\out.dpf";
  run_.settings().output_dir_and_file_name = output;

  ASSERT_TRUE(HrOk(run_.AddPath(dir_.Join("small.txt"), 0)));
  // Shows that the folder is usable and leaves a good package under the name that the failing
  // write will use.
  ASSERT_TRUE(HrOk(run_.WritePackage()));
  EXPECT_EQ(EntryNames(output), (std::vector<std::string>{"small.txt"}));

  // Appends to the list, so the second package holds both files.
  ASSERT_TRUE(HrOk(run_.AddPath(dir_.Join("big.bin"), 0)));
  EXPECT_EQ(run_.WritePackage(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(errors_, (std::vector<std::string>{fw::FormatResourceString(IDS_NO_VIEW, {output})}));
  WIN32_FIND_DATAA found;
  fw::UniqueFind find(::FindFirstFileA((std::string(folder) + "\\*.*").c_str(), &found));
  ASSERT_TRUE(find);
  // Only names that begin with a dot, such as the folder's own two entries, may be left. That
  // rules out temporary files and also the out.dpf of the first, successful write.
  do {
    EXPECT_TRUE(found.cFileName[0] == '.') << found.cFileName << " was left behind";
  } while (::FindNextFileA(find.get(), &found));
}

}  // namespace
}  // namespace tarvik

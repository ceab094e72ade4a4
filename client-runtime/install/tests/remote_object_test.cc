// RemoteObject and its install thread against nginx and the misbehaving
// server: packages with a dependency installed through a caller's sink, the
// faults that install nothing, and the waiting form with its dialog.
#include "client-runtime/install/remote_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client-runtime/install/install_thread.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/session_store.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "client-runtime/transfer/wininet_fetcher.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "common/sha256.h"
#include "framework/apartment.h"
#include "framework/dialog.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "package-handler/format/tests/package_builder.h"

namespace wexlor {
namespace {

using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::KeyExists;
using testing_support::ReadFileText;

// Installs small packages through IRemoteObject and judges a run by the calls its sink received,
// the files in the application folder and the product's records. Typically a test serves packages
// with Publish, records an assembly that names them with WriteAssembly, and starts the run with
// InstallWithSink, which pumps messages until the sink hears Finished. Packages are found through
// the recorded assembly, and a component already recorded is not installed again, so a repeated
// run needs Clean and then WriteAssembly. The tests of the waiting form pass no sink and go by the
// returned result and the message boxes.
constexpr DWORD kPerUser = 1;

// Builds a package of one file in memory. A failed build is reported by the EXPECT, but the
// function still returns whatever bytes there are.
std::string PackageBytes(const std::string& manifest, const std::string& name, const std::string& content) {
  package_format::SourceFile file;
  file.entry.Name = name;
  // A fixed time in the three stamps keeps the entry independent of the clock.
  file.entry.CreationTime = file.entry.LastWriteTime = file.entry.LastAccessTime = 0x01D0000000000000ull;
  file.content = content;
  std::vector<uint8_t> out;
  EXPECT_EQ(package_format::BuildPackage(manifest, {file}, &out), package_format::PackageStatus::kOk);
  return std::string(out.begin(), out.end());
}

// The files called `name` in `folder` and in its subfolders.
std::vector<std::string> FilesNamed(const std::string& folder, const std::string& name) {
  // The search goes one level deep: the folder itself first, then its direct subfolders.
  std::vector<std::string> found;
  if (FileExists(folder + "\\" + name)) found.push_back(folder + "\\" + name);
  WIN32_FIND_DATAA data;
  const HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string path = folder + "\\" + data.cFileName + "\\" + name;
    // Skipping names that begin with a dot leaves out "." and "..". Through "." the folder's own
    // file would be found a second time.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.cFileName[0] != '.' && FileExists(path)) {
      found.push_back(path);
    }
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return found;
}

// A run downloads into a subfolder of its own below "install", hence the search through
// subfolders. The process id in the tests' file names keeps other processes' downloads out of the
// result.
std::vector<std::string> DownloadsOf(const std::string& package_file) {
  return FilesNamed(GetTempFolder() + "\\install", package_file);
}

// The caller's sink: records each call and the thread it arrived on.
class CallerSink : public fw::ComObject<CallerSink, IKELDEvents> {
 public:
  HRESULT STDMETHODCALLTYPE Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG, LONG) override {
    Note();
    if (type == KELD_PROGRESS_INSTALL) install_messages.push_back(fw::FromBstr(message));
    return S_OK;
  }
  // Lets the run go on in every case. The test that cancels uses a RecordingSink, whose
  // can_continue it can change.
  HRESULT STDMETHODCALLTYPE get_CanContinue(VARIANT_BOOL* value) override {
    Note();
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Finished() override {
    Note();
    finished = true;
    return S_OK;
  }
  // Gives back the status put last, or 0 when none was put.
  HRESULT STDMETHODCALLTYPE get_StatusCode(LONG* value) override {
    *value = codes.empty() ? 0 : codes.back();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(LONG value) override {
    Note();
    codes.push_back(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR value) override {
    texts.push_back(fw::FromBstr(value));
    return S_OK;
  }

  std::vector<std::string> install_messages;
  std::vector<LONG> codes;
  std::vector<std::string> texts;
  // Filled by Note, which Progress, get_CanContinue, Finished and put_StatusCode call.
  std::vector<DWORD> threads;
  // A plain bool is enough because Finished arrives on the thread that pumps and reads it.
  bool finished = false;

 private:
  void Note() { threads.push_back(::GetCurrentThreadId()); }
};

class RemoteObjectTest : public transfer_test::TransferTest {
 public:
  RemoteObjectTest() : TransferTest(false) {}

 protected:
  void SetUp() override {
    TransferTest::SetUp();
    // The apartment has to exist before the first COM object is created. Being an optional, it can
    // be ended in TearDown at a chosen point, after remote_ is released.
    ASSERT_TRUE(apartment_.emplace().initialized());
    product_ = "RemoteTest." + std::to_string(::GetCurrentProcessId());
    prefix_ = "remote_" + std::to_string(::GetCurrentProcessId()) + "_";
    app_dir_ = temp_.Join("app");
    ::CreateDirectoryA(app_dir_.c_str(), nullptr);
    // Records left under the same process id would make a component count as installed.
    Clean();
    ASSERT_TRUE(HrOk(CRemoteObject::Create(IID_IRemoteObject, remote_.put_void())));
    remote_->put_ProductKey(fw::ToBstr(product_).get());
    remote_->put_InstallDir(fw::ToBstr(app_dir_).get());
    remote_->put_InstallFlags(static_cast<LONG>(kPerUser));
    // Taken last, so that what SetUp itself does is not held against the test.
    roots_before_ = RootEntries();
  }
  void TearDown() override {
    // Released while the apartment is still initialized.
    remote_.reset();
    // Nothing may land outside the test's own folders, nor change there.
    for (const std::string& entry : RootEntries()) {
      // A file's entry contains its time of last writing, so a rewritten file appears as an
      // unknown entry just as a new one does. Entries that have disappeared are not noticed.
      if (!roots_before_.count(entry)) ADD_FAILURE() << "written outside the scratch folders: " << entry;
    }
    // The hooks set by tests can capture their locals, which are gone by now.
    fw::SetDialogAnswerForTesting(nullptr);
    Clean();
    for (const std::string& file : nginx_files_) ::DeleteFileA(file.c_str());
    apartment_.reset();
    TransferTest::TearDown();
  }
  void Clean() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      fw::RegKey::DeleteTree(root, common::RecordRootPath(product_));
      // This tree also holds the recorded assembly path, so after Clean an install needs
      // WriteAssembly again.
      fw::RegKey::DeleteTree(root, std::string(common::kLegacyProductRoot) + "\\" + product_);
    }
  }

  // Publishes package `name` on nginx: one file `file` with `content` in
  // the section `section` of its manifest.
  void Publish(const std::string& name, const std::string& section, const std::string& file,
               const std::string& content) {
    const std::string manifest =
        "[" + section + "]\r\ndestdir=$APPDIR$\r\nfilename=" + file + "\r\nComponentVersion=1.0\r\n";
    // The newest package is at the back. Tests that need its size or digest read it there before
    // they publish another.
    nginx_files_.push_back(NginxFile(prefix_ + name + ".dpf"));
    transfer_test::WriteBinary(nginx_files_.back(), PackageBytes(manifest, file, content));
  }
  // The assembly (sections with their packages and dependencies), recorded
  // as the product's at `root`.
  void WriteAssembly(const std::string& sections, HKEY root = HKEY_CURRENT_USER) {
    const std::string path = temp_.WriteFile("product.dga", "[Version]\r\nAssemblyVersion=1\r\n" + sections);
    // A failing ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(common::SetLegacyProductString(root, product_, "", "KVB", path), S_OK);
  }
  // An assembly section, which also places the package's one file.
  std::string Section(const std::string& name, const std::string& package, const std::string& depends = "") {
    // Section("CompA", "a", "CompB") gives [CompA] with Package=<prefix>a, filename=a.txt and
    // DependsOn1=CompB. The text ends with a line break inside the section, so a caller can append
    // a further key, as the pin tests do with SHA256.
    return "[" + name + "]\r\nPackage=" + prefix_ + package + "\r\nComponentVersion=1.0\r\n" +
           "destdir=$APPDIR$\r\nfilename=" + package + ".txt\r\n" +
           (depends.empty() ? "" : "DependsOn1=" + depends + "\r\n");
  }
  // Looks in the user's hive alone, where the per-user installs of these tests leave their
  // components.
  bool Installed(const std::string& section) const {
    return KeyExists(HKEY_CURRENT_USER, common::ComponentsKeyPath(product_) + "\\" + section);
  }

  // Starts an install with a caller's sink and pumps until Finished.
  ::testing::AssertionResult InstallWithSink(const std::string& object, const std::string& base) {
    // A new sink for each run keeps the statuses and messages of an earlier one out of the checks.
    sink_form_.attach(new CallerSink());
    const HRESULT hr = remote_->GetObjectAndInstallAsync(fw::ToBstr(object).get(), fw::ToBstr(base).get(),
                                                         static_cast<IKELDEvents*>(sink_form_.get()));
    if (hr != S_OK) return ::testing::AssertionFailure() << "hr=" << std::hex << hr;
    // The sink is called on this thread while it pumps, so Finished at this point would mean that
    // the call had waited for the install instead of returning at once.
    if (sink_form_->finished) return ::testing::AssertionFailure() << "finished before the call returned";
    if (!fw::PumpMessagesUntil([this] { return sink_form_->finished; }, transfer_test::kTimeLimitMs)) {
      return ::testing::AssertionFailure() << "no Finished in time";
    }
    return ::testing::AssertionSuccess();
  }
  std::string NginxBase() const { return NginxUrl(""); }
  // The entries of the host's root and of the current drive's, each file
  // with its time of last writing.
  static std::set<std::string> RootEntries() {
    char current[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, current);
    std::set<std::string> entries;
    // The first three characters of the current directory are its drive's root, as "C:\". When
    // that is also Z:\, the set folds the doubled entries.
    for (const std::string& root : {std::string("Z:\\"), std::string(current, 3)}) {
      WIN32_FIND_DATAA found;
      fw::UniqueFind find(::FindFirstFileA((root + "*").c_str(), &found));
      // A root that cannot be listed adds no entries, before the test and after it alike.
      if (!find) continue;
      do {
        // A folder's time changes with what others put inside it.
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A file becomes "Z:\name low:high", its write time as two numbers that are compared for
        // equality and not read as a date.
        entries.insert(root + found.cFileName +
                       (folder ? std::string()
                               : " " + std::to_string(found.ftLastWriteTime.dwLowDateTime) + ":" +
                                     std::to_string(found.ftLastWriteTime.dwHighDateTime)));
      } while (::FindNextFileA(find.get(), &found));
    }
    return entries;
  }

  std::optional<fw::ApartmentScope> apartment_;
  std::string product_;
  std::string prefix_;
  std::string app_dir_;
  std::vector<std::string> nginx_files_;
  std::set<std::string> roots_before_;
  fw::ComPtr<IRemoteObject> remote_;
  // The sink of the latest InstallWithSink, replaced by the next one.
  fw::ComPtr<CallerSink> sink_form_;
};

TEST_F(RemoteObjectTest, InstallsTheDependencyFirstThroughTheCallersSinkOnBothRoutes) {
  Publish("a", "CompA", "a.txt", "alpha");
  Publish("b", "CompB", "b.txt", "beta");
  // CompA is listed first but depends on CompB, so the order of installing must come from the
  // dependency and not from the order of the sections.
  WriteAssembly(Section("CompA", "a", "CompB") + Section("CompB", "b"));
  for (const bool wininet : {false, true}) {
    SCOPED_TRACE(wininet ? "WinInet" : "socket");
    SetRouteForTesting(wininet ? RouteKind::kWininet : RouteKind::kSocket);
    // With the first route's records still in place, the second round would find CompA installed
    // and fetch nothing.
    Clean();
    WriteAssembly(Section("CompA", "a", "CompB") + Section("CompB", "b"));
    ::DeleteFileA((app_dir_ + "\\a.txt").c_str());
    ::DeleteFileA((app_dir_ + "\\b.txt").c_str());

    ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(sink_form_->codes.empty()) << sink_form_->texts.front();
    EXPECT_EQ(ReadFileText(app_dir_ + "\\a.txt"), "alpha");
    EXPECT_EQ(ReadFileText(app_dir_ + "\\b.txt"), "beta");
    EXPECT_TRUE(Installed("CompA"));
    EXPECT_TRUE(Installed("CompB"));
    // Every call reached the sink on this thread.
    for (DWORD thread : sink_form_->threads) EXPECT_EQ(thread, ::GetCurrentThreadId());
    // B was fetched before A; the packages were deleted afterwards.
    std::string fetched;
    for (const std::string& m : sink_form_->install_messages) {
      if (m.find(prefix_ + "a.dpf") != std::string::npos) fetched += "a";
      if (m.find(prefix_ + "b.dpf") != std::string::npos) fetched += "b";
    }
    // The string shows the order and the count at once: a package announced twice would give "bba"
    // or "baa".
    EXPECT_EQ(fetched, "ba");
    EXPECT_TRUE(DownloadsOf(prefix_ + "a.dpf").empty());
    EXPECT_TRUE(DownloadsOf(prefix_ + "b.dpf").empty());
  }
}

// Each fault ends the run with a status and installs nothing.
TEST_F(RemoteObjectTest, APackageThatDoesNotArriveWholeInstallsNothing) {
  // Serves the last part of the test. No package "a" is published: in the two fault cases it is
  // the faulty server that answers for it.
  Publish("b", "CompB", "b.txt", "beta");
  const struct {
    const char* what;
    std::string base;
    std::string package;
  } cases[] = {
      {"404", NginxBase(), "missing"},
      {"cut short", FaultUrl("/short-close"), "a"},
      {"connection reset", FaultUrl("/reset"), "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    WriteAssembly(Section("CompA", c.package));
    ASSERT_TRUE(InstallWithSink("CompA", c.base));
    ASSERT_FALSE(sink_form_->codes.empty());
    EXPECT_NE(sink_form_->codes.back(), 0);
    // A status code always came together with its text.
    EXPECT_EQ(sink_form_->texts.size(), sink_form_->codes.size());
    // Stricter than Installed: not even the key above the components may have been created.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, common::ComponentsKeyPath(product_)));
  }
  // A dependency that fails stops the run before its dependant is fetched.
  Clean();
  // CompA's package is served here, so the missing package of CompC is the one thing that can stop
  // the run.
  WriteAssembly(Section("CompA", "b", "CompC") + Section("CompC", "missing"));
  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  EXPECT_EQ(sink_form_->codes.back(), IDS_HTTP_NOT_OK);
  EXPECT_FALSE(Installed("CompA"));
}

// A pinned package installs only when the bytes received have its digest.
TEST_F(RemoteObjectTest, APinnedPackageInstallsOnlyWithItsDigest) {
  Publish("a", "CompA", "a.txt", "alpha");
  // Taken from the file as served, which is what the download has to match.
  const std::string digest = common::FileSha256(nginx_files_.back());
  ASSERT_EQ(digest.size(), common::kSha256HexLength);
  std::string upper = digest;
  // toupper is undefined for negative values, which a plain char can hold.
  for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
  const std::string other = common::Sha256Hex("another package");
  // The pin may be in either letter case but must be the whole digest: 63 characters, or the right
  // 64 with one more, are refused. Text that is no digest is refused as well, so a malformed pin
  // does not count as no pin.
  const struct {
    std::string pin;
    bool installs;
  } cases[] = {
      {digest, true},
      {upper, true},
      {other, false},
      {digest.substr(0, 63), false},
      {digest + "0", false},
      {"not a digest", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    Clean();
    ::DeleteFileA((app_dir_ + "\\a.txt").c_str());
    WriteAssembly(Section("CompA", "a") + "SHA256=" + c.pin + "\r\n");
    ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
    EXPECT_EQ(Installed("CompA"), c.installs);
    EXPECT_EQ(FileExists(app_dir_ + "\\a.txt"), c.installs);
    if (c.installs) {
      EXPECT_TRUE(sink_form_->codes.empty()) << sink_form_->texts.front();
      continue;
    }
    ASSERT_FALSE(sink_form_->codes.empty());
    EXPECT_EQ(sink_form_->codes.back(), IDS_PACKAGE_PIN_MISMATCH);
    const std::string& text = sink_form_->texts.back();
    // The message has to name the package, the digest that was pinned and the digest that was
    // received.
    EXPECT_NE(text.find(prefix_ + "a.dpf"), std::string::npos) << text;
    EXPECT_NE(text.find(c.pin), std::string::npos) << text;
    EXPECT_NE(text.find(digest), std::string::npos) << text;
    EXPECT_TRUE(DownloadsOf(prefix_ + "a.dpf").empty());
  }
}

// Answers the first dialog that appears in this process with `button`.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(WPARAM button)
      : thread_([this, button] {
          // 200 rounds with 50 ms of sleep make the thread give up after about ten seconds.
          for (int i = 0; i < 200 && !stop_; ++i) {
            // "#32770" is the window class of the system's dialogs. One window is looked at per
            // round, so a dialog of another process found first is passed over until the next
            // round.
            if (const HWND dialog = ::FindWindowExA(nullptr, nullptr, "#32770", nullptr)) {
              DWORD process = 0;
              ::GetWindowThreadProcessId(dialog, &process);
              if (process == ::GetCurrentProcessId()) {
                // Set before the button is posted: once the dialog closes, the test can go on and
                // ask answered() straight away.
                answered_ = true;
                ::PostMessageA(dialog, WM_COMMAND, button, 0);
                return;
              }
            }
            ::Sleep(50);
          }
        }) {}
  // The flag ends the loop within one sleep, so a test in which no dialog appears does not wait
  // out the ten seconds.
  ~DialogAnswerer() {
    stop_ = true;
    thread_.join();
  }
  bool answered() const { return answered_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> answered_{false};
  // Declared after the two flags because members are initialized in this order and the thread
  // reads them as soon as it starts.
  std::thread thread_;
};

TEST_F(RemoteObjectTest, DecliningTheLockedFilesQuestionInstallsNothingFurther) {
  Publish("a", "CompA", "a.txt", "alpha");
  Publish("b", "CompB", "b.txt", "beta");
  WriteAssembly(Section("CompA", "a", "CompB") + Section("CompB", "b"));
  const std::string held = app_dir_ + "\\b.txt";
  ASSERT_TRUE(testing_support::FileExists(temp_.WriteFile("app\\b.txt", "old")));
  // Opened with no sharing, so the install cannot replace b.txt and has to ask about the locked
  // file.
  fw::UniqueHandle lock(::CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);
  {
    DialogAnswerer decline(IDCANCEL);
    ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
    EXPECT_TRUE(decline.answered());
  }
  // Exactly one status: the declined question is not followed by a second failure for the
  // component that depends on it.
  EXPECT_EQ(sink_form_->codes, std::vector<LONG>{IDS_FILES_IN_USE_ABORTED});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Ferroview: Installation aborted");
  // CompB is installed first, so declining there must end the run before a's fetch is announced.
  for (const std::string& m : sink_form_->install_messages) {
    EXPECT_EQ(m.find(prefix_ + "a.dpf"), std::string::npos) << m;
  }
  EXPECT_FALSE(FileExists(app_dir_ + "\\a.txt"));
  EXPECT_FALSE(Installed("CompB"));
}

// `size` bytes that do not compress, different for each `seed`.
std::string Noise(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // A fixed sequence for each seed, so a package has the same bytes in every run. Unsigned
  // arithmetic wraps, which the generator relies on.
  unsigned state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after a few steps and
    // would compress.
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The size of `path` once nobody holds it open without sharing; -1 before.
long long ClosedFileSize(const std::string& path) {
  // Shares everything, so the probe does not disturb a writer. It fails while the downloader holds
  // the file without sharing, and also when there is no file.
  fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !::GetFileSizeEx(file.get(), &size)) return -1;
  return size.QuadPart;
}

// Pumps until `done`, asking it at least every 50 ms although no message comes.
bool PumpPolling(const std::function<bool()>& done) {
  // A timer without a window gets its number from the system, and that number is what KillTimer
  // needs. Its messages wake the pump, which could otherwise sleep through a change on disk.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, nullptr);
  const bool result = fw::PumpMessagesUntil(done, transfer_test::kTimeLimitMs);
  ::KillTimer(nullptr, timer);
  return result;
}

HWND OwnDialog() {
  // Goes on from the dialog found last, so dialogs of other processes in front do not hide this
  // one's. The result is null when there is none.
  for (HWND dialog = ::FindWindowExA(nullptr, nullptr, "#32770", nullptr); dialog;
       dialog = ::FindWindowExA(nullptr, dialog, "#32770", nullptr)) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(dialog, &process);
    if (process == ::GetCurrentProcessId()) return dialog;
  }
  return nullptr;
}

// While the install of the dependency waits for the locked-files answer,
// its dependant is fetched; then the run goes on as if it had been fetched
// afterwards: after a retry it takes over the progress line, complete;
// after a decline or a cancel nothing of it stays.
TEST_F(RemoteObjectTest, TheNextPackageComesInWhileTheInstallBeforeItWaits) {
  // The two contents differ in size and do not compress, so the total in a progress report tells
  // which package it belongs to.
  Publish("a", "CompA", "a.txt", Noise(1500000, 1));
  // Read before b is published, while a is still the last of nginx_files_.
  const long long size_a = ClosedFileSize(nginx_files_.back());
  Publish("b", "CompB", "b.txt", Noise(700000, 2));
  const std::string log = std::string(NGINX_FOLDER) + "\\access.log";
  // Cancelling answers the question with a retry, so b still installs and it is the sink's refusal
  // to continue that stops a.
  const struct {
    const char* what;
    WPARAM answer;
    bool cancel;
    bool a_installs;
  } cases[] = {
      {"retry", IDOK, false, true},
      {"decline", IDCANCEL, false, false},
      {"cancel during the install", IDOK, true, false},
  };
  for (const bool wininet : {false, true}) {
    SetRouteForTesting(wininet ? RouteKind::kWininet : RouteKind::kSocket);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(wininet ? "WinInet, " : "socket, ") + c.what);
      Clean();
      boxes_.clear();
      WriteAssembly(Section("CompA", "a", "CompB") + Section("CompB", "b"));
      ::DeleteFileA((app_dir_ + "\\a.txt").c_str());
      // Written anew for each case, since the case before may have replaced it with b's content.
      const std::string held = temp_.WriteFile("app\\b.txt", "old");
      fw::UniqueHandle lock(::CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(lock);
      // The log grows over all cases. What lies beyond this length belongs to the run about to
      // start.
      const size_t logged_before = ReadFileText(log).size();

      fw::ComPtr<testing_support::RecordingSink> sink;
      sink.attach(new testing_support::RecordingSink());
      ASSERT_EQ(remote_->GetObjectAndInstallAsync(fw::ToBstr("CompA").get(), fw::ToBstr(NginxBase()).get(),
                                                  static_cast<IKELDEvents*>(sink.get())),
                S_OK);
      HWND question = nullptr;
      // A failed check below still lets the run end before the next case.
      const auto end_run = [&] {
        if (::IsWindow(question)) ::PostMessageA(question, WM_COMMAND, IDCANCEL, 0);
        PumpPolling([&] { return sink->finished; });
      };
      // A failed ASSERT returns from the test body, and this destructor still runs then. Being
      // declared after sink and question, it is destroyed before them.
      struct AtExit {
        std::function<void()> run;
        ~AtExit() { run(); }
      } at_exit{end_run};
      ASSERT_TRUE(PumpPolling(
          [&] {
            // Assigned in the outer variable, so end_run can close the dialog even when this wait
            // fails.
            question = OwnDialog();
            const std::vector<std::string> ahead = DownloadsOf(prefix_ + "a.dpf");
            // Three things must hold together: the question is showing, there is exactly one
            // download of a, and it is closed at its full size. A partly written file would not
            // prove that the fetch had ended during b's install.
            return question && ahead.size() == 1 && ClosedFileSize(ahead[0]) == size_a;
          }))
          << "question " << question << ", " << DownloadsOf(prefix_ + "a.dpf").size() << " downloads of a, "
          << sink->reports.size() << " reports, codes " << sink->codes.size();
      // The server sent b, then a, before b was installed.
      const std::string requests = ReadFileText(log).substr(logged_before);
      // The space after the name ends the path in the log line, so a longer name with the same
      // beginning does not match.
      const size_t b_at = requests.find("GET /" + prefix_ + "b.dpf ");
      const size_t a_at = requests.find("GET /" + prefix_ + "a.dpf ");
      ASSERT_NE(b_at, std::string::npos) << requests;
      ASSERT_NE(a_at, std::string::npos) << requests;
      EXPECT_LT(b_at, a_at);
      EXPECT_FALSE(Installed("CompB"));

      // Set before the question is answered, since the run can ask the sink as soon as the dialog
      // closes.
      sink->can_continue = !c.cancel;
      // Released before the answer is posted. Otherwise the retry would find the file locked again
      // and ask once more.
      lock.reset();
      ::PostMessageA(question, WM_COMMAND, c.answer, 0);
      ASSERT_TRUE(PumpPolling([&] { return sink->finished; }));

      // A cancel does not undo the dependency: with the retry answered, b's install is completed
      // and recorded.
      EXPECT_EQ(Installed("CompB"), c.answer == IDOK);
      EXPECT_EQ(Installed("CompA"), c.a_installs);
      EXPECT_EQ(FileExists(app_dir_ + "\\a.txt"), c.a_installs);
      EXPECT_TRUE(DownloadsOf(prefix_ + "a.dpf").empty());
      EXPECT_TRUE(DownloadsOf(prefix_ + "b.dpf").empty());
      // A decline leaves one status and one box. A cancel leaves neither, because the caller asked
      // for it.
      EXPECT_EQ(sink->codes, c.answer == IDOK ? std::vector<LONG>{} : std::vector<LONG>{IDS_FILES_IN_USE_ABORTED});
      EXPECT_EQ(boxes_.size(), c.answer == IDOK ? 0u : 1u);

      // Until b's install ended, nothing of a reached the sink.
      const auto& reports = sink->reports;
      // Becomes the index of the report that announces a's fetch, or the number of reports when
      // there is none.
      size_t a_fetch = 0;
      while (a_fetch < reports.size() &&
             !(reports[a_fetch].type == KELD_PROGRESS_INSTALL &&
               reports[a_fetch].message.find(prefix_ + "a.dpf") != std::string::npos)) {
        ++a_fetch;
      }
      // A report with a's size before the announcement would mean that the early fetch had reached
      // the caller while b still had the progress line.
      for (size_t i = 0; i < a_fetch; ++i) EXPECT_NE(reports[i].total, size_a) << i;
      if (!c.a_installs) {
        EXPECT_EQ(a_fetch, reports.size()) << "a's fetch was reported";
        continue;
      }
      ASSERT_LT(a_fetch, reports.size());
      // The second of two packages, counted as if its fetch began only now.
      EXPECT_EQ(reports[a_fetch].progress, 2);
      EXPECT_EQ(reports[a_fetch].total, 2);
      bool b_unpacked = false;
      for (size_t i = 0; i < a_fetch; ++i) b_unpacked |= reports[i].type == KELD_PROGRESS_UNPACKAGE;
      EXPECT_TRUE(b_unpacked);
      // Then a took over the progress line with all its bytes at once.
      std::vector<long> a_bytes;
      // The stretch from the announcement of a to its unpacking, in which its byte counts have to
      // appear.
      for (size_t i = a_fetch; i < reports.size() && reports[i].type != KELD_PROGRESS_UNPACKAGE; ++i) {
        if (reports[i].type == KELD_PROGRESS_DOWNLOAD && reports[i].total == size_a) {
          a_bytes.push_back(reports[i].progress);
        }
      }
      ASSERT_FALSE(a_bytes.empty());
      // The bytes were on disk already, so one or two reports carry them, where a live download of
      // 1.5 million bytes could report many times.
      EXPECT_LE(a_bytes.size(), 2u);
      EXPECT_EQ(a_bytes.back(), size_a);
      for (size_t i = 1; i < a_bytes.size(); ++i) EXPECT_LE(a_bytes[i - 1], a_bytes[i]);
      // Each package was handed to the package handler once.
      size_t unpacks = 0;
      // Other unpacking reports carry other messages. The one with this text counts the packages
      // handed over, so a package fetched ahead must not be counted twice.
      for (const auto& report : reports) {
        unpacks += report.type == KELD_PROGRESS_UNPACKAGE && report.message == fw::LoadResourceString(IDS_UNPACKING_PACKAGE);
      }
      EXPECT_EQ(unpacks, 2u);
    }
  }
}

// A run that ends with a failure ends the same whether each package was
// fetched after the one before it was installed or while it installed: the
// same statuses, boxes and records, and no download left behind.
TEST_F(RemoteObjectTest, FailuresEndAsInASequentialRun) {
  Publish("b", "CompB", "b.txt", "beta");
  nginx_files_.push_back(NginxFile(prefix_ + "junk.dpf"));
  transfer_test::WriteBinary(nginx_files_.back(), "<html>not a package</html>");
  // A well-formed digest of other bytes, so the refusal comes from the comparison and not from the
  // form of the pin.
  const std::string pin_of_another = "SHA256=" + common::Sha256Hex("another package") + "\r\n";
  // The first three cases fail at the dependant, after its fetch could overlap the install of
  // CompB. The last fails at the dependency, when the dependant may already have been fetched and
  // has to be thrown away.
  const struct {
    const char* what;
    std::string assembly;
  } cases[] = {
      {"the dependant is missing", Section("CompA", "missing", "CompB") + Section("CompB", "b")},
      {"the dependant has another digest", Section("CompA", "b", "CompB") + pin_of_another + Section("CompB", "b")},
      {"the dependant is no package", Section("CompA", "junk", "CompB") + Section("CompB", "b")},
      {"the dependency is no package", Section("CompA", "b", "CompB") + Section("CompB", "junk")},
  };
  // Download folders differ from run to run.
  const auto comparable = [](const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& text : texts) {
      // A run's folder such as "\1a4-3f2-7\" becomes "\*\", so that texts naming download paths
      // can be compared between two runs.
      out.push_back(std::regex_replace(text, std::regex(R"(\\[0-9a-f]+-[0-9a-f]+-[0-9]+\\)"), "\\*\\"));
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct Outcome {
      std::vector<LONG> codes;
      std::vector<std::string> texts;
      std::vector<std::string> boxes;
      // The array is indexed by the flag of the loop below: outcomes[1] is the sequential run and
      // outcomes[0] the overlapping one.
      bool a_installed, b_installed;
    } outcomes[2];
    for (const bool sequential : {true, false}) {
      SetSequentialDownloadsForTesting(sequential);
      Clean();
      boxes_.clear();
      WriteAssembly(c.assembly);
      // Kept in a variable so that the sequential switch is set back before an ASSERT can leave
      // the test. Left on, it would change the tests that follow.
      const bool finished = InstallWithSink("CompA", NginxBase());
      SetSequentialDownloadsForTesting(false);
      ASSERT_TRUE(finished);
      outcomes[sequential] = {sink_form_->codes, comparable(sink_form_->texts), boxes_, Installed("CompA"),
                              Installed("CompB")};
      EXPECT_FALSE(sink_form_->codes.empty());
      for (const char* package : {"b.dpf", "junk.dpf", "missing.dpf"}) {
        EXPECT_TRUE(DownloadsOf(prefix_ + package).empty()) << package << (sequential ? " sequential" : "");
      }
    }
    EXPECT_EQ(outcomes[0].codes, outcomes[1].codes);
    EXPECT_EQ(outcomes[0].texts, outcomes[1].texts);
    EXPECT_EQ(outcomes[0].boxes, outcomes[1].boxes);
    EXPECT_EQ(outcomes[0].a_installed, outcomes[1].a_installed);
    EXPECT_EQ(outcomes[0].b_installed, outcomes[1].b_installed);
    // Together with the comparison above this holds for both runs, so two equally wrong successes
    // do not pass.
    EXPECT_FALSE(outcomes[1].a_installed);
  }
}

// A package that is no package is reported by the package handler; there
// are no files in use to ask about.
TEST_F(RemoteObjectTest, AnUnreadablePackageEndsTheRunWithoutTheQuestion) {
  nginx_files_.push_back(NginxFile(prefix_ + "a.dpf"));
  transfer_test::WriteBinary(nginx_files_.back(), "<html>not a package</html>");
  WriteAssembly(Section("CompA", "a"));
  // Cancels a question that should not appear, so that a wrong one fails the test instead of
  // hanging it.
  DialogAnswerer guard(IDCANCEL);
  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  EXPECT_FALSE(guard.answered());
  ASSERT_FALSE(sink_form_->codes.empty());
  EXPECT_NE(sink_form_->codes.back(), 0);
  // The status has to describe the package, not files in use that somebody declined to close.
  EXPECT_NE(sink_form_->codes.back(), IDS_FILES_IN_USE_ABORTED);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(Installed("CompA"));
}

TEST_F(RemoteObjectTest, RequestsThatResolveToNothing) {
  const struct {
    const char* object;
    LONG code;  // 0: Finished alone
  } cases[] = {
      {"", IDS_OBJECT_NOT_IN_PACKAGE},
      {"Unknown", IDS_OBJECT_NOT_IN_PACKAGE},
      {"CompA", 0},  // already installed
      {"Evil", IDS_UNSAFE_FILE_NAME},  // a package name that would leave the download folder
  };
  Publish("a", "CompA", "a.txt", "alpha");
  WriteAssembly(Section("CompA", "a") + "[Evil]\r\nPackage=..\\evil\r\n");
  // Puts CompA into the state its case needs. The request below then ends with Finished and no
  // status.
  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  ASSERT_TRUE(Installed("CompA"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    ASSERT_TRUE(InstallWithSink(c.object, NginxBase()));
    EXPECT_EQ(sink_form_->codes, c.code ? std::vector<LONG>{c.code} : std::vector<LONG>{});
  }
  // Looks at the sink of the last request, so "Evil" has to stay the last case. The name shown is
  // the package name with its extension, as it would have been fetched.
  EXPECT_EQ(sink_form_->texts, std::vector<std::string>{fw::FormatResourceString(IDS_UNSAFE_FILE_NAME,
                                                                                {"..\\evil.dpf"})});
}

// The assembly path is read at the product's root, also for a per-user
// product whose flags do not say "per user".
TEST_F(RemoteObjectTest, ReadsTheAssemblyAtTheProductsRoot) {
  Publish("a", "CompA", "a.txt", "alpha");
  WriteAssembly(Section("CompA", "a"));
  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  remote_->put_InstallFlags(0);
  // CompA is recorded already, so a run that finds the assembly ends without a status. Were the
  // path looked up in the other hive, the object could not be resolved and a status would arrive.
  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  EXPECT_TRUE(sink_form_->codes.empty()) << sink_form_->texts.front();
}

TEST_F(RemoteObjectTest, KeepsThePackageWhenTempFilesStay) {
  Publish("a", "CompA", "a.txt", "alpha");
  WriteAssembly(Section("CompA", "a"));
  remote_->put_DeleteTempFiles(VARIANT_FALSE);
  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  // Also gives the path for the clean-up below: TearDown knows the served files, not the downloads
  // a run was told to keep.
  const std::vector<std::string> kept = DownloadsOf(prefix_ + "a.dpf");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFileText(kept[0]), ReadFileText(nginx_files_.back()));
  ::DeleteFileA(kept[0].c_str());
  ::RemoveDirectoryA(kept[0].substr(0, kept[0].rfind('\\')).c_str());
}

// Each run downloads into a file of its own: one that trickles in does not
// keep another run of the same package from installing, nor spoil it.
TEST_F(RemoteObjectTest, TwoInstallsOfOnePackageAtOnceEachHaveTheirOwnDownload) {
  Publish("a", "CompA", "a.txt", "alpha");
  WriteAssembly(Section("CompA", "a"));
  // A second object, so that remote_ is free for the install that overlaps this one.
  fw::ComPtr<IRemoteObject> slow;
  ASSERT_TRUE(HrOk(CRemoteObject::Create(IID_IRemoteObject, slow.put_void())));
  slow->put_ProductKey(fw::ToBstr(product_).get());
  slow->put_InstallDir(fw::ToBstr(app_dir_).get());
  slow->put_InstallFlags(static_cast<LONG>(kPerUser));
  fw::ComPtr<CallerSink> slow_sink;
  slow_sink.attach(new CallerSink());
  ASSERT_EQ(slow->GetObjectAndInstallAsync(fw::ToBstr("CompA").get(), fw::ToBstr(FaultUrl("/trickle")).get(),
                                           static_cast<IKELDEvents*>(slow_sink.get())),
            S_OK);
  // Its download has begun (it takes about a second).
  fw::PumpMessagesUntil([] { return false; }, 300);
  // Makes sure that the two runs do overlap. Had the slow one ended by now, the rest would prove
  // nothing.
  ASSERT_FALSE(slow_sink->finished);

  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  EXPECT_TRUE(sink_form_->codes.empty()) << sink_form_->texts.front();
  EXPECT_EQ(ReadFileText(app_dir_ + "\\a.txt"), "alpha");
  EXPECT_TRUE(Installed("CompA"));
  ASSERT_TRUE(fw::PumpMessagesUntil([&slow_sink] { return slow_sink->finished; }, transfer_test::kTimeLimitMs));
  // What trickled in is no package, and the other run's install stands.
  ASSERT_FALSE(slow_sink->codes.empty());
  // The slow run fails by itself when its bytes turn out to be no package. The other run's success
  // is not passed on to it.
  EXPECT_NE(slow_sink->codes.back(), 0);
  EXPECT_EQ(ReadFileText(app_dir_ + "\\a.txt"), "alpha");
  EXPECT_TRUE(DownloadsOf(prefix_ + "a.dpf").empty());
}

TEST_F(RemoteObjectTest, DependencyCycleEndsTheWalk) {
  Publish("a", "CompA", "a.txt", "alpha");
  Publish("b", "CompB", "b.txt", "beta");
  // CompA needs CompB and CompB needs CompA, so a walk that did not remember what it had visited
  // would not end.
  const std::string assembly = temp_.WriteFile(
      "cycle.dga", Section("CompA", "a", "CompB") + Section("CompB", "b", "CompA"));
  InstallRequest request;
  request.product_key = product_;
  request.object = "CompA";
  request.package_base_url = "http://host/base";
  CAssemblyDatabase database;
  database.SetAssemblyFile(assembly);
  database.SetProductKey(product_);
  std::vector<CInstallItem> items;
  // Calls the list builder directly, so nothing is downloaded and the host in the URL need not
  // exist.
  ASSERT_EQ(CInstallThread::BuildInstallList(request, &database, "C:\\t\\voxl", &items), WalkResult::kDone);
  ASSERT_EQ(items.size(), 2u);
  // The walk starts at CompA, goes to CompB, and meets CompA again, which is already being
  // visited. CompB is therefore listed first and CompA after it, each once.
  EXPECT_EQ(items[0].url, "http://host/base/" + prefix_ + "b.dpf");
  EXPECT_EQ(items[0].local_path, "C:\\t\\voxl\\install\\" + prefix_ + "b.dpf");
  EXPECT_EQ(items[1].url, "http://host/base/" + prefix_ + "a.dpf");
}

TEST_F(RemoteObjectTest, DirectURLs) {
  nginx_files_.push_back(NginxFile(prefix_ + "readme.txt"));
  transfer_test::WriteBinary(nginx_files_.back(), "plain file");
  const std::string folder = NginxFile(prefix_ + "dir");
  ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
  // The name goes into a file path here, so it has a backslash, while the request below uses a
  // slash because it becomes part of a URL.
  Publish("dir\\a", "CompA", "a.txt", "alpha");
  // A relative package name is fetched from the base and unpacked.
  ASSERT_TRUE(InstallWithSink(prefix_ + "dir/a.dpf", NginxBase() + "/"));
  EXPECT_TRUE(sink_form_->codes.empty()) << sink_form_->texts.front();
  EXPECT_EQ(ReadFileText(app_dir_ + "\\a.txt"), "alpha");
  // A plain file is copied into the application directory, over the old one.
  const std::string readme = temp_.WriteFile("app\\" + prefix_ + "readme.txt", "old");
  ASSERT_TRUE(InstallWithSink(NginxUrl("/" + prefix_ + "readme.txt"), ""));
  EXPECT_TRUE(sink_form_->codes.empty()) << sink_form_->texts.front();
  EXPECT_EQ(ReadFileText(readme), "plain file");
  // The search covers subfolders too, so a second copy of the file under this name would also be
  // found.
  EXPECT_EQ(FilesNamed(app_dir_, prefix_ + "readme.txt"), std::vector<std::string>{readme});
  // One cut short leaves the old file, and nothing beside it.
  ASSERT_TRUE(InstallWithSink(FaultUrl("/short-close/" + prefix_ + "readme.txt"), ""));
  ASSERT_FALSE(sink_form_->codes.empty());
  EXPECT_NE(sink_form_->codes.back(), 0);
  // The old content survives because a download takes the place of the local file only once it is
  // complete.
  EXPECT_EQ(ReadFileText(readme), "plain file");
  EXPECT_EQ(FilesNamed(app_dir_, prefix_ + "readme.txt"), std::vector<std::string>{readme});
  ::DeleteFileA(readme.c_str());
  ASSERT_TRUE(InstallWithSink(FaultUrl("/short-close/" + prefix_ + "readme.txt"), ""));
  // With no old file to keep, a broken download must not leave a partial one in its place.
  EXPECT_TRUE(FilesNamed(app_dir_, prefix_ + "readme.txt").empty());
  // Deleted here already because the folder can only be removed when it is empty. TearDown's
  // second attempt on the same files does no harm.
  for (const std::string& file : nginx_files_) ::DeleteFileA(file.c_str());
  ::RemoveDirectoryA(folder.c_str());
}

// The product's assembly is held to its size bound, and a silent server to
// the session's ConnectionTimeout.
TEST_F(RemoteObjectTest, DownloadsKeepTheAssemblysBoundAndTheSessionsSilenceLimit) {
  const std::string assembly = app_dir_ + "\\" + prefix_ + "product.dga";
  // The recorded path ends in the same file name as the URL below, which makes that download the
  // product's assembly.
  ASSERT_EQ(common::SetLegacyProductString(HKEY_CURRENT_USER, product_, "", "KVB", assembly, -1), S_OK);
  // The body has no end, so the size bound is what stops this run.
  ASSERT_TRUE(InstallWithSink(FaultUrl("/endless/" + prefix_ + "product.dga"), ""));
  ASSERT_FALSE(sink_form_->codes.empty());
  EXPECT_EQ(sink_form_->codes.back(), IDS_DOWNLOAD_TOO_LARGE);
  // The text has to tell the user the limit that was exceeded.
  EXPECT_NE(sink_form_->texts.back().find(std::to_string(kAssemblySizeLimit)), std::string::npos);
  EXPECT_FALSE(testing_support::FileExists(assembly));

  fw::RegKey session;
  ASSERT_TRUE(HrOk(session.Create(HKEY_CURRENT_USER, SessionKeyPath(product_, "S1"))));
  // The session's own silence limit. The stalled server sends nothing further, so the run ends
  // when this limit has passed.
  ASSERT_TRUE(HrOk(session.WriteDword("ConnectionTimeout", 1)));
  remote_->put_DeploymentSessionID(fw::ToBstr("S1").get());
  const ULONGLONG start = ::GetTickCount64();
  ASSERT_TRUE(InstallWithSink(FaultUrl("/stall/" + prefix_ + "readme.txt"), ""));
  ASSERT_FALSE(sink_form_->codes.empty());
  EXPECT_EQ(sink_form_->codes.back(), IDS_SERVER_STOPPED_ANSWERING);
  // Well above the session's limit, to leave room for a slow machine, yet low enough to show that
  // the run did not sit out a long wait.
  EXPECT_LT(::GetTickCount64() - start, 10000u);
}

// The waiting form: its own dialog, whose Cancel stops a stalled download.
TEST_F(RemoteObjectTest, CancelInTheOwnDialogEndsTheWait) {
  WriteAssembly(Section("CompA", "a"));
  remote_->put_DeleteTempFiles(VARIANT_TRUE);
  HWND shown = nullptr;
  // Cancel is posted, not sent, so the dialog handles it in its own message loop after this hook
  // has returned. kDialogRunsOn leaves the dialog open instead of answering it from here.
  fw::SetDialogAnswerForTesting([&shown](int id, HWND dialog) {
    if (id == IDD_DOWNLOAD_PROGRESS) {
      shown = dialog;
      ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    return fw::kDialogRunsOn;
  });
  const DWORD start = ::GetTickCount();
  const HRESULT hr = remote_->GetObjectAndInstallAsync(fw::ToBstr("CompA").get(),
                                                       fw::ToBstr(FaultUrl("/stall")).get(), nullptr);
  // Without a sink the call itself waits, and S_FALSE is how it says that nothing was installed.
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_TRUE(shown);
  // The dialog has to be destroyed by the time the call returns, not merely hidden.
  EXPECT_FALSE(::IsWindow(shown));
  EXPECT_LT(::GetTickCount() - start, 8000u);
  EXPECT_FALSE(Installed("CompA"));
}

TEST_F(RemoteObjectTest, WaitingFormShowsTheStatusOfAFailure) {
  WriteAssembly(Section("CompA", "missing"));
  fw::SetDialogAnswerForTesting([](int, HWND) { return fw::kDialogRunsOn; });
  const HRESULT hr = remote_->GetObjectAndInstallAsync(fw::ToBstr("CompA").get(), fw::ToBstr(NginxBase()).get(),
                                                       nullptr);
  EXPECT_EQ(hr, S_FALSE);
  ASSERT_EQ(boxes_.size(), 1u);
  // 11 is the length of the caption with its colon and space. The status text behind it is left
  // open.
  EXPECT_EQ(boxes_[0].substr(0, 11), "Ferroview: ");
  // A second install on the same object starts from a clean outcome.
  Publish("a", "CompA", "a.txt", "alpha");
  WriteAssembly(Section("CompA", "a"));
  // S_OK shows that the failure of the first run is not carried over on the same object.
  EXPECT_EQ(remote_->GetObjectAndInstallAsync(fw::ToBstr("CompA").get(), fw::ToBstr(NginxBase()).get(), nullptr),
            S_OK);
  EXPECT_TRUE(Installed("CompA"));
}

TEST_F(RemoteObjectTest, PropertiesAndSettings) {
  // 1 is not VARIANT_TRUE, which is -1. The property takes only the exact value as true, so it
  // reads back as false.
  remote_->put_DeleteTempFiles(1);
  // Starts with the opposite of the expected value, so a getter that writes nothing fails the
  // check.
  VARIANT_BOOL flag = VARIANT_TRUE;
  remote_->get_DeleteTempFiles(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);

  ASSERT_EQ(common::SetRegistryString(HKEY_CURRENT_USER, SessionKeyPath(product_, "S1"), "ProductName", "Loaded"),
            0);
  // Replaced by the session's "Loaded", which shows that LoadSettings overwrites a value set
  // before.
  remote_->put_ProductName(fw::ToBstr("Before").get());
  ASSERT_EQ(remote_->LoadSettings(fw::ToBstr(product_).get(), fw::ToBstr("S1").get()), S_OK);
  fw::UniqueBstr name;
  remote_->get_ProductName(name.put());
  EXPECT_EQ(fw::FromBstr(name.get()), "Loaded");
  LONG flags = 0;
  remote_->get_InstallFlags(&flags);
  // The session recorded no flags, and the property still reads per user afterwards.
  EXPECT_EQ(flags, static_cast<LONG>(kPerUser));
  Clean();
  // The session named no folder: without one nothing is installed.
  Publish("a", "CompA", "a.txt", "alpha");
  WriteAssembly(Section("CompA", "a"));
  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  // LoadSettings has cleared the folder set by the fixture, since the session has none. The run
  // stops with a status instead of choosing a folder of its own.
  EXPECT_EQ(sink_form_->codes, std::vector<LONG>{IDS_NO_INSTALL_FOLDER});
  EXPECT_FALSE(Installed("CompA"));
  // Restores the folder, so the next install depends on the base URL alone.
  remote_->put_InstallDir(fw::ToBstr(app_dir_).get());

  // An empty base URL comes from the product's record.
  ASSERT_EQ(common::SetLegacyProductString(HKEY_CURRENT_USER, product_, "", "PackageURLBase", NginxBase()), S_OK);
  // The argument is empty, so success means that the recorded PackageURLBase was used.
  ASSERT_TRUE(InstallWithSink("CompA", ""));
  EXPECT_TRUE(Installed("CompA"));
  VARIANT_BOOL exists = VARIANT_FALSE;
  EXPECT_EQ(remote_->DoesObjectExistLocally(fw::ToBstr("CompA").get(), nullptr, &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_TRUE);
}

// The assembly's section, which replaces the package's, names a file the
// platform cannot create: the test run checks only the first new file of a
// folder and passes, the real run fails, and the install fails with a
// status of its own.
TEST_F(RemoteObjectTest, AFailedUnpackIsAFailedInstall) {
  std::vector<package_format::SourceFile> files(2);
  for (size_t i = 0; i < files.size(); ++i) {
    files[i].entry.Name = i == 0 ? "a.txt" : "b1.txt";
    files[i].entry.CreationTime = files[i].entry.LastWriteTime = files[i].entry.LastAccessTime =
        0x01D0000000000000ull;
    files[i].content = "alpha";
  }
  std::vector<uint8_t> bytes;
  ASSERT_EQ(package_format::BuildPackage("[CompA]\r\ndestdir=$APPDIR$\r\nfilename=a.txt\r\nComponentVersion=1.0\r\n"
                                         "[CompB]\r\ndestdir=$APPDIR$\r\nfilename=b1.txt\r\nComponentVersion=1.0\r\n",
                                         files, &bytes),
            package_format::PackageStatus::kOk);
  nginx_files_.push_back(NginxFile(prefix_ + "ab.dpf"));
  transfer_test::WriteBinary(nginx_files_.back(), std::string(bytes.begin(), bytes.end()));
  // Both components name the same package. '?' is not allowed in a Windows file name, so "b?.txt"
  // cannot be created, although the package itself carries a usable b1.txt.
  WriteAssembly("[CompA]\r\nPackage=" + prefix_ + "ab\r\nComponentVersion=1.0\r\ndestdir=$APPDIR$\r\nfilename=a.txt\r\n" +
                "[CompB]\r\nPackage=" + prefix_ + "ab\r\ndestdir=$APPDIR$\r\nfilename=b?.txt\r\n");
  // Answers whatever dialog comes with Cancel, so the run cannot wait for a user.
  fw::SetDialogAnswerForTesting([](int, HWND) { return IDCANCEL; });
  ASSERT_TRUE(InstallWithSink("CompA", NginxBase()));
  ASSERT_FALSE(sink_form_->codes.empty());
  // The package handler refuses the name before it writes anything; the
  // install ends with its status, never as a success.
  constexpr LONG kUnsafeDestination = 5017;
  EXPECT_EQ(sink_form_->codes.back(), kUnsafeDestination) << sink_form_->texts.back();
  // The request was for CompA, but the text has to name the file that stopped the package.
  EXPECT_NE(sink_form_->texts.back().find("b?.txt"), std::string::npos) << sink_form_->texts.back();
  EXPECT_FALSE(Installed("CompA"));
  // One bad name holds back the whole package: a.txt could have been written and must not be
  // there.
  EXPECT_FALSE(testing_support::FileExists(app_dir_ + "\\a.txt"));
}

}  // namespace
}  // namespace wexlor

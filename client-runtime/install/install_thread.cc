/*
 * Installs an object with the packages it depends on, one after the other, on a thread driven by
 * its message loop. Begin builds the item list and starts the first download; OnIdle then forwards
 * the reports and, once a download has ended, lets FinishCurrentItem check it, install it and move
 * on. While one package installs, the next may already be downloading. Failures are kept as the
 * status code in the caller's sink: the steps write it there and later steps read it back before
 * they go on. End removes the downloads and sends Finished.
 */
#include "client-runtime/install/install_thread.h"

#include <dbghelp.h>

#include <atomic>
#include <utility>

#include "client-runtime/install/signed_assembly.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/assembly_location.h"
#include "client-runtime/settings/deployment_settings.h"
#include "client-runtime/transfer/fetch_socket.h"
#include "client-runtime/transfer/url_rules.h"
#include "common/sha256.h"
#include "framework/bstr.h"
#include "framework/message_box.h"
#include "framework/private_messages.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

// The least time between two cancel polls while a download runs.
constexpr DWORD kCanContinuePollMs = 3000;
// Wakes the idle handler while a transfer sends nothing, so that a cancel is
// seen although the server stalls.
constexpr UINT kWakeIntervalMs = 1000;
// The one locked-files answer that tests again.
constexpr LONG kRetryAnswer = 1;

// The time of the last CanContinue poll, shared by all install threads.
std::atomic<DWORD> last_can_continue_poll{0};

std::atomic<bool> sequential_for_testing{false};

// Gives the whole text when the separator is missing: "a/b/c" with '/' gives "c", and "c" gives
// "c".
std::string AfterLast(const std::string& text, char separator) {
  const size_t at = text.rfind(separator);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// The trailing backslash is kept because MakeSureDirectoryPathExists takes a last part without one
// for a file name and does not create it.
void MakeFoldersOf(const std::string& path) {
  const size_t at = path.rfind('\\');
  if (at != std::string::npos) ::MakeSureDirectoryPathExists(path.substr(0, at + 1).c_str());
}

// Where the download of item `index` with the target `path` is written:
// under its own name in a folder beside it named after this process, thread
// and item, so that runs at once never share a file, and a package listed
// twice is not fetched over itself while it installs.
std::string DownloadPathFor(const std::string& path, size_t index) {
  // Process 0x1a2c, thread 0x3f0 and item 2 turn "C:\T\a.x" into "C:\T\1a2c-3f0-2\a.x". A folder
  // beside the target is on the same volume, which the final MoveFileExA needs, as it is not
  // allowed to copy. Without a backslash, npos + 1 is 0 and the whole path counts as the name.
  const size_t name = path.rfind('\\') + 1;
  return path.substr(0, name) +
         fw::FormatText("%lx-%lx-%lu\\", static_cast<unsigned long>(::GetCurrentProcessId()),
                        static_cast<unsigned long>(::GetCurrentThreadId()), static_cast<unsigned long>(index)) +
         path.substr(name);
}

}  // namespace

// GetTempPathA answers 0 on failure and the needed size when the buffer is too small; both leave
// only the folder name. No backslash is added at the end; Begin appends it for the target paths.
std::string GetTempFolder() {
  char temp[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof(temp), temp);
  std::string folder = length && length < sizeof(temp) ? std::string(temp, length) : std::string();
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + std::string(kDownloadFolderName);
}

void SetSequentialDownloadsForTesting(bool sequential) { sequential_for_testing = sequential; }

CInstallThread::CInstallThread(InstallRequest request, fw::ComPtr<IStream> sink_stream)
    : request_(std::move(request)), sink_stream_(std::move(sink_stream)) {}

CInstallThread::~CInstallThread() = default;

// An object with a '/' names a file to fetch directly: one item, without a pin or a dependency
// walk. Other objects give one item per step, in the order of the walk. Items are made from
// whatever steps the walk left, so the caller must check the result before using them.
WalkResult CInstallThread::BuildInstallList(const InstallRequest& request, CAssemblyDatabase* assembly,
                                            const std::string& temp_folder, std::vector<CInstallItem>* items) {
  items->clear();
  if (request.object.find('/') != std::string::npos) {
    CInstallItem item;
    item.url = DirectURL(request.package_base_url, request.object);
    item.local_path = DirectTargetPath(temp_folder, request.install_dir, item.url);
    items->push_back(item);
    return WalkResult::kDone;
  }
  std::vector<InstallStep> steps;
  const WalkResult result =
      assembly->InstallOrder(request.object, request.component_update_mode == kUpdateWhenDifferent, &steps);
  for (const InstallStep& step : steps) {
    // A package name may contain folders: the URL keeps them, the local path takes only the last
    // part.
    const std::string file_name = step.package + std::string(kPackageExtension);
    CInstallItem item;
    item.url = PackageURL(request.package_base_url, file_name);
    item.local_path = PackageTargetPath(temp_folder, AfterLast(file_name, '/'));
    item.sha256_pin = step.sha256_pin;
    items->push_back(item);
  }
  return result;
}

bool CInstallThread::Begin() {
  temp_folder_ = GetTempFolder();
  sequential_ = sequential_for_testing;
  // COM must be initialized on this thread before the sink can be unmarshalled from its stream.
  apartment_.emplace();
  if (sink_stream_) {
    ::CoUnmarshalInterface(sink_stream_.get(), IID_IKELDEvents, sink_.put_void());
    sink_stream_.reset();
  }
  // Progress 0 marks the start of the run; the fetch reports of the same type count from 1.
  ReportProgress(KELD_PROGRESS_INSTALL, fw::LoadResourceString(IDS_INSTALL_STARTING), 0, 0);
  temp_folder_ += '\\';
  assembly_path_ = RecordedAssemblyPath(request_.install_flags, request_.product_key);
  if (!BuildItems()) return false;
  current_index_ = 0;
  // A timer without a window posts its messages to this thread's queue. End kills it.
  wake_timer_ = ::SetTimer(nullptr, 0, kWakeIntervalMs, nullptr);
  ReportFetchStart();
  download_ = StartDownload(current_index_);
  return true;
}

bool CInstallThread::BuildItems() {
  const std::string& object = request_.object;
  // Without a folder every target would be relative to the current drive.
  if (request_.install_dir.empty()) {
    ReportStatus(fw::FormatResourceString(IDS_NO_INSTALL_FOLDER, {object}), IDS_NO_INSTALL_FOLDER);
    return false;
  }
  CAssemblyDatabase assembly;
  assembly.SetAssemblyFile(assembly_path_);
  assembly.SetProductKey(request_.product_key);
  assembly.SetLanguageCode(request_.language_code);
  // The walk asks the sink directly, without the time limit that CanContinue puts between polls.
  assembly.SetCancelCheck([this] { return !SinkCanContinue(); });
  // Only whether a package exists matters here; its name is not used. A direct file is not looked
  // up at all.
  std::string package;
  if (object.empty() ||
      (object.find('/') == std::string::npos && !assembly.FindPackage(object, &package))) {
    ReportStatus(fw::FormatResourceString(IDS_OBJECT_NOT_IN_PACKAGE, {object}), IDS_OBJECT_NOT_IN_PACKAGE);
    return false;
  }
  switch (BuildInstallList(request_, &assembly, temp_folder_, &items_)) {
    case WalkResult::kDone:
      break;
    case WalkResult::kTooManyObjects:
      ReportStatus(fw::FormatResourceString(IDS_TOO_MANY_DEPENDENCIES, {object, std::to_string(kMaxWalkObjects)}),
                   IDS_TOO_MANY_DEPENDENCIES);
      return false;
    // A cancel is the caller's own wish, so no status is reported.
    case WalkResult::kCancelled:
      return false;
  }
  for (const CInstallItem& item : items_) {
    // A name that would place the file outside its folder gets no target.
    if (item.local_path.empty()) {
      ReportStatus(fw::FormatResourceString(IDS_UNSAFE_FILE_NAME, {AfterLast(item.url, '/')}),
                   IDS_UNSAFE_FILE_NAME);
      return false;
    }
  }
  // Packages are installed on the word of the assembly, so it has to be accepted together with the
  // item list before the first download starts. A direct file did not come from it and skips this
  // check.
  if (!items_.empty() && object.find('/') == std::string::npos) {
    const AssemblyRefusal refusal = AcceptAssemblyForInstall(assembly_path_, items_);
    if (refusal.code != 0) {
      ReportStatus(refusal.text, refusal.code);
      return false;
    }
  }
  return !items_.empty();
}

// Positions count from 1: index 0 of three items is reported as (1, 3).
void CInstallThread::ReportFetchStart() {
  const CInstallItem& item = items_[current_index_];
  ReportProgress(KELD_PROGRESS_INSTALL,
                 fw::FormatResourceString(IDS_FETCHING_PACKAGE, {AfterLast(item.url, '/')}),
                 static_cast<long>(current_index_ + 1), static_cast<long>(items_.size()));
  ReportProgress(KELD_PROGRESS_DOWNLOAD,
                 fw::FormatResourceString(IDS_DOWNLOADING_FILE, {AfterLast(item.local_path, '\\')}), 0, 0);
}

// Must run on the install thread, since the download wakes the thread that calls this. The file
// goes to its own download folder, not to the item's local path.
std::unique_ptr<BackgroundDownload> CInstallThread::StartDownload(size_t index) {
  const CInstallItem& item = items_[index];
  const std::string path = DownloadPathFor(item.local_path, index);
  MakeFoldersOf(path);
  // The product's assembly is a small text; anything else may be a package.
  DownloadLimits limits;
  // Compared without regard to case, as Windows file names are.
  const bool assembly = !assembly_path_.empty() && ::lstrcmpiA(item.local_path.c_str(), assembly_path_.c_str()) == 0;
  limits.size = assembly ? kAssemblySizeLimit : kPackageSizeLimit;
  limits.no_data_seconds = request_.connection_timeout;
  // Only a pin reads the digest.
  auto download = std::make_unique<BackgroundDownload>(EncodeLastSegment(item.url, &AnsiLetterOrDigit), path,
                                                       !item.sha256_pin.empty(), limits, ::GetCurrentThreadId());
  // The result can be ignored: a failed launch counts as ended without a start, so
  // FinishCurrentItem reports it as a failed connection.
  download->Launch();
  return download;
}

// Handles a wake-up once, at count 0. The wake-ups come from the download's messages and from the
// timer. An ended download is finished and installed; a running one only leads to a cancel poll.
// If either answers false, the thread quits.
bool CInstallThread::OnIdle(int count) {
  // Messages that came before the quit still wake the loop once it ends.
  if (count > 0 || ending_) return false;
  // Only the current download reports; the one ahead waits for its turn.
  if (download_->Forward(sink_.get()) ? !FinishCurrentItem() : !CanContinue(false)) {
    ending_ = true;
    ::PostQuitMessage(0);
  }
  return false;
}

// False ends the thread, both after a failure and after the last item; only the sink's status
// tells them apart. The next download starts once the current one has passed its checks, so at
// most one runs ahead.
bool CInstallThread::FinishCurrentItem() {
  if (!download_->started()) {
    ReportStatus(fw::LoadResourceString(IDS_CONNECT_FAILED), -1);
    return false;
  }
  // Forward has already handed on all reports of this download, so a transfer error stands in the
  // sink by now.
  if (SinkStatusCode() != 0 || !CurrentPackageMatchesPin()) return false;
  const bool last = current_index_ + 1 >= items_.size();
  if (!last && !sequential_) ahead_ = StartDownload(current_index_ + 1);
  // The package handler reports to the same sink, so its status is read again even after a
  // success.
  if (!InstallCurrentItem() || SinkStatusCode() != 0 || last) return false;
  Discard(std::move(download_), !request_.delete_temp_files);
  // A download that ended while the package before it installed must not
  // slip past a cancel.
  if (ahead_ && !CanContinue(true)) return false;
  // ReportFetchStart and StartDownload work with the new index, so it has to advance first.
  ++current_index_;
  ReportFetchStart();
  // The download ahead may have sent its wake message during the install, and a queue that already
  // holds reports sends no other. The message posted here gets them forwarded without waiting for
  // the timer.
  download_ = ahead_ ? std::move(ahead_) : StartDownload(current_index_);
  ::PostThreadMessageA(::GetCurrentThreadId(), fw::kWininetChunkMessage, 0, 0);
  return true;
}

// After a poll at tick 10000, a call at 13000 still answers true unasked and one at 13001 asks the
// sink. The unsigned difference stays right when the tick count wraps. `now` skips the wait.
bool CInstallThread::CanContinue(bool now) {
  if (!sink_) return true;
  const DWORD tick = ::GetTickCount();
  if (!now && tick - last_can_continue_poll.load() <= kCanContinuePollMs) return true;
  last_can_continue_poll = tick;
  return SinkCanContinue();
}

// An item without a pin passes. On a mismatch the file is deleted at once, so it is not kept even
// when downloads are to be kept.
bool CInstallThread::CurrentPackageMatchesPin() {
  const CInstallItem& item = items_[current_index_];
  if (item.sha256_pin.empty() || common::PackageMatchesPin(item.sha256_pin, download_->sha256())) return true;
  ::DeleteFileA(download_->target_path().c_str());
  ReportStatus(fw::FormatResourceString(IDS_PACKAGE_PIN_MISMATCH,
                                        {AfterLast(item.local_path, '\\'), item.sha256_pin, download_->sha256()}),
               IDS_PACKAGE_PIN_MISMATCH);
  return false;
}

// The local path decides how the item is treated, while the bytes are still at the download path.
// A package is unpacked from there and never moved to its local path; another file is checked
// first and then moved into place.
bool CInstallThread::InstallCurrentItem() {
  const std::string path = items_[current_index_].local_path;
  const std::string& download_path = download_->target_path();
  // Only an installed package sets this to true. A direct file is the sole item of its list, so
  // the run ends after it.
  bool go_on = false;
  if (IsPackageFile(path)) {
    go_on = InstallPackage(download_path);
  } else if (::GetFileAttributesA(download_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    fw::ShowMessageBox(nullptr, "File Does Not Exist", path, MB_OK);
  } else if (const AssemblyRefusal refusal =
                 AcceptFetchedFile(items_[current_index_].url, download_path, path, assembly_path_);
             refusal.code != 0) {
    ReportStatus(refusal.text, refusal.code);
  } else if (!::MoveFileExA(download_path.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // The complete file replaces the old one in one step, or not at all.
    const DWORD error = ::GetLastError();
    ReportStatus(fw::FormatResourceString(IDS_TARGET_NOT_WRITABLE, {path}), static_cast<long>(error));
  }
  if (request_.delete_temp_files) ::RemoveDirectoryA(GetTempFolder().c_str());
  return go_on;
}

// Runs the handler twice: a test that finds files in use, then the real unpacking. The settings
// and the sink are handed over before either run.
bool CInstallThread::InstallPackage(const std::string& path) {
  ReportProgress(KELD_PROGRESS_UNPACKAGE, fw::LoadResourceString(IDS_UNPACKING_PACKAGE), 0, 0);
  fw::ComPtr<IUnPackager> unpackager;
  if (FAILED(::CoCreateInstance(CLSID_UnPackager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnPackager,
                                unpackager.put_void()))) {
    ReportStatus(fw::FormatResourceString(IDS_PACKAGE_HANDLER_MISSING, {AfterLast(path, '\\')}),
                 IDS_PACKAGE_HANDLER_MISSING);
    return false;
  }
  // The temporary BSTR lives until the setter returns and is then freed.
  const auto put = [](HRESULT (STDMETHODCALLTYPE IUnPackager::*setter)(BSTR), IUnPackager* target,
                      const std::string& value) { (target->*setter)(fw::ToBstr(value).get()); };
  IUnPackager* u = unpackager.get();
  put(&IUnPackager::put_AppDir, u, request_.install_dir);
  put(&IUnPackager::put_UserDir, u, request_.user_dir);
  put(&IUnPackager::put_ProfileDir, u, request_.profile_dir);
  put(&IUnPackager::put_ProductKey, u, request_.product_key);
  put(&IUnPackager::put_DeploymentSessionID, u, request_.session_id);
  if (!request_.trace_file.empty()) put(&IUnPackager::put_TraceFile, u, request_.trace_file);
  put(&IUnPackager::put_LanguageCode, u, request_.language_code);
  put(&IUnPackager::put_GlobalAssemblyPath, u, assembly_path_);
  u->put_DeleteTempFiles(request_.delete_temp_files ? VARIANT_TRUE : VARIANT_FALSE);
  u->SetEventsSink(sink_.get());
  u->put_CanInstallCode(request_.can_install_code ? VARIANT_TRUE : VARIANT_FALSE);
  u->put_InstallFlags(static_cast<long>(request_.install_flags));

  const fw::UniqueBstr package = fw::ToBstr(path);
  // Only answer 1 repeats the test, as often as the user gives it. Any other answer, or a question
  // that fails, aborts the install.
  while (u->TestUnPackageFile(package.get()) != S_OK) {
    // A package that cannot be read reports its own status: no files to ask about.
    if (SinkStatusCode() != 0) return false;
    LONG answer = 0;
    if (FAILED(u->ShowLockedFilesQuestion(&answer)) || answer != kRetryAnswer) {
      fw::ShowMessageBox(nullptr, "Installation aborted", request_.product_name, MB_OK);
      ReportStatus(fw::LoadResourceString(IDS_FILES_IN_USE_ABORTED), IDS_FILES_IN_USE_ABORTED);
      return false;
    }
  }
  // A failure is a failed install, with a status of its own when the
  // package handler reported none.
  const HRESULT unpacked = u->UnPackageFile(package.get());
  // Success codes other than S_OK pass here, unlike in the test above.
  if (FAILED(unpacked)) {
    if (SinkStatusCode() == 0) {
      ReportStatus(fw::FormatResourceString(IDS_PACKAGE_NOT_INSTALLED,
                                            {AfterLast(path, '\\'), fw::SystemErrorText(static_cast<DWORD>(unpacked))}),
                   IDS_PACKAGE_NOT_INSTALLED);
    }
    return false;
  }
  return true;
}

// A status set before the exception is kept, as it names the cause more closely. The sink calls
// can throw again, and that must not leave this handler.
void CInstallThread::OnUnhandledException(const char* what) {
  SelfOwnedThread::OnUnhandledException(what);
  try {
    if (SinkStatusCode() == 0) {
      ReportStatus(fw::FormatResourceString(IDS_INSTALL_NOT_COMPLETED, {request_.object}),
                   IDS_INSTALL_NOT_COMPLETED);
    }
  } catch (...) {
  }
}

// Finished goes out after the downloads are stopped and cleared away. The stream and the sink have
// to be released before the apartment, because COM is still needed for that.
DWORD CInstallThread::End() {
  if (wake_timer_) ::KillTimer(nullptr, wake_timer_);
  // Nothing of a download ahead stays: its package was not installed.
  Discard(std::move(ahead_), false);
  Discard(std::move(download_), !request_.delete_temp_files);
  if (sink_) sink_->Finished();
  sink_stream_.reset();
  sink_.reset();
  apartment_.reset();
  return 0;
}

// Takes ownership and accepts null. Stop comes first because the target file is open until the
// download thread has ended. A file already moved to its target is no longer here, so deleting it
// has no effect. RemoveDirectoryA leaves a folder that still holds a kept package.
void CInstallThread::Discard(std::unique_ptr<BackgroundDownload> download, bool keep) {
  if (!download) return;
  download->Stop();
  // A kept package stays in its download folder; anything else goes, and
  // the folder with it once empty.
  const std::string& path = download->target_path();
  if (!keep || !IsPackageFile(path)) ::DeleteFileA(path.c_str());
  ::RemoveDirectoryA(path.substr(0, path.rfind('\\')).c_str());
}

void CInstallThread::ReportProgress(ENUM_KELD_PROGRESS_TYPES type, const std::string& message, long progress,
                                    long total) {
  if (sink_) sink_->Progress(type, fw::ToBstr(message).get(), progress, total);
}

// The code may be a resource id, a Windows error or -1; any value but 0 makes SinkStatusCode stop
// the install.
void CInstallThread::ReportStatus(const std::string& text, long code) {
  if (!sink_) return;
  sink_->put_StatusCode(code);
  sink_->put_StatusText(fw::ToBstr(text).get());
}

// Only a successful call that answers VARIANT_FALSE cancels. Without a sink, or when the call
// fails, the install goes on.
bool CInstallThread::SinkCanContinue() {
  VARIANT_BOOL can_continue = VARIANT_TRUE;
  return !sink_ || FAILED(sink_->get_CanContinue(&can_continue)) || can_continue != VARIANT_FALSE;
}

// Reads as 0, no failure, without a sink or when the call fails.
long CInstallThread::SinkStatusCode() {
  LONG code = 0;
  if (sink_ && FAILED(sink_->get_StatusCode(&code))) code = 0;
  return code;
}

}  // namespace wexlor

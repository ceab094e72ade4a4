// The install thread: turns one request (an object of the product's
// assembly, or a direct URL) into downloads and package installations,
// dependencies first, reporting everything to a marshalled sink.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client-runtime/assembly/assembly_database.h"
#include "client-runtime/install/background_download.h"
#include "client-runtime/install/self_owned_thread.h"
#include "client-runtime/settings/install_request.h"
#include "framework/apartment.h"
#include "framework/com_ptr.h"
#include "wexlor.h"

namespace wexlor {

struct CInstallItem {
  std::string url;
  std::string local_path;  // where the file belongs; it is downloaded beside it
  std::string sha256_pin;  // the digest the package must have; empty when not pinned
};

// The download folder: the system's temporary folder followed by "voxl".
std::string GetTempFolder();

// With `sequential`, install threads started afterwards fetch each package
// only after the one before it is installed, instead of one ahead while it
// installs. For comparisons; the default is false.
void SetSequentialDownloadsForTesting(bool sequential);

class CInstallThread : public SelfOwnedThread {
 public:
  // `sink_stream` carries the marshalled IKELDEvents; the thread consumes it.
  CInstallThread(InstallRequest request, fw::ComPtr<IStream> sink_stream);
  ~CInstallThread() override;

  // The install list of `request` from `assembly`: a direct URL's one
  // item, or the assembly's install order (CAssemblyDatabase::InstallOrder).
  // Folders are not created.
  static WalkResult BuildInstallList(const InstallRequest& request, CAssemblyDatabase* assembly,
                                     const std::string& temp_folder, std::vector<CInstallItem>* items);

 protected:
  bool Begin() override;
  DWORD End() override;
  bool OnIdle(int count) override;
  // Ends the run with a status; End() still runs.
  void OnUnhandledException(const char* what) override;

 private:
  // Resolves the object into items_; false (with a status where one is due)
  // when there is nothing to fetch.
  bool BuildItems();
  // Reports the start of the fetch of the current item.
  void ReportFetchStart();
  // Begins the download of item `index` into a folder of its own; its
  // reports wait until they are forwarded.
  std::unique_ptr<BackgroundDownload> StartDownload(size_t index);
  // After the current download has ended: checks and installs the item and
  // moves on to the next one. False ends the run.
  bool FinishCurrentItem();
  // True when the downloaded package is not pinned or has the pinned
  // digest; otherwise deletes it, reports status 5021 and gives false.
  bool CurrentPackageMatchesPin();
  // False ends the run.
  bool InstallCurrentItem();
  bool InstallPackage(const std::string& path);
  // False when the sink says the run may not go on. Asks at most once every
  // 3 s, across all install threads, unless `now`.
  bool CanContinue(bool now);
  // Stops `download` and deletes its file unless `keep` and it is a package,
  // and its folder once empty.
  static void Discard(std::unique_ptr<BackgroundDownload> download, bool keep);
  void ReportProgress(ENUM_KELD_PROGRESS_TYPES type, const std::string& message, long progress, long total);
  void ReportStatus(const std::string& text, long code);
  long SinkStatusCode();
  // The sink's answer now; true without a sink.
  bool SinkCanContinue();

  InstallRequest request_;
  fw::ComPtr<IStream> sink_stream_;
  fw::ComPtr<IKELDEvents> sink_;
  std::string temp_folder_;
  std::string assembly_path_;
  size_t current_index_ = 0;
  std::optional<fw::ApartmentScope> apartment_;  // from Begin to End
  bool sequential_ = false;
  bool ending_ = false;  // WM_QUIT is posted
  UINT_PTR wake_timer_ = 0;
  // The download of the current item, and the one of the next item while
  // the current one installs.
  std::unique_ptr<BackgroundDownload> download_;
  std::unique_ptr<BackgroundDownload> ahead_;
  std::vector<CInstallItem> items_;
};

}  // namespace wexlor

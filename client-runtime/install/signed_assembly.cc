/*
 * Decides whether a fetched file may take its place and whether an install may begin, according to
 * the deployment keys listed on the machine. A fetched assembly has its signature fetched and
 * checked with it, while a signature arriving by itself is refused; other files pass through
 * unchecked here. Before an install, the local assembly is checked and each package has to carry a
 * pinned digest. A refusal with code 0 means acceptance, and without listed keys the rules on
 * fetched files and pins do not apply.
 */
#include "client-runtime/install/signed_assembly.h"

#include <windows.h>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/fetch_socket.h"
#include "client-runtime/transfer/url_rules.h"
#include "common/file_paths.h"
#include "framework/message_wait.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

constexpr char kAssemblyExtension[] = ".dga";
// A signature is a few lines; a server that takes longer has failed.
constexpr DWORD kSignatureFetchLimitMs = 60000;

// The text has to be longer than the ending, so a bare ".dga" does not match. For "x.DGA" the
// comparison starts at index 5 - 4 = 1 and ignores case.
bool EndsWithNoCase(const std::string& text, const std::string& end) {
  return text.size() > end.size() && ::lstrcmpiA(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

// The recorded path counts too, because a product's assembly may carry another extension.
bool IsAssemblyTarget(const std::string& target, const std::string& recorded_assembly) {
  return EndsWithNoCase(target, kAssemblyExtension) ||
         (!recorded_assembly.empty() && ::lstrcmpiA(target.c_str(), recorded_assembly.c_str()) == 0);
}

// A signature that arrives alone could take the place of a good one and so
// lift the check of versions.
bool IsSignatureTarget(const std::string& target, const std::string& recorded_assembly) {
  return EndsWithNoCase(target, SignaturePathOf(kAssemblyExtension)) ||
         (!recorded_assembly.empty() &&
          ::lstrcmpiA(target.c_str(), SignaturePathOf(recorded_assembly).c_str()) == 0);
}

// Fetches `url` into `path`, reporting nothing; false when it did not arrive
// whole.
bool FetchQuietly(const std::string& url, const std::string& path) {
  CFetchSocket job;
  job.set_url(EncodeLastSegment(url, &AnsiLetterOrDigit));
  job.set_target_path(path);
  // Only a transfer that reported no failure has a digest.
  job.set_digest(true);
  // The transfer is given up both when it cannot start and when the limit runs out. It is reset
  // before the job goes out of scope.
  if (!job.Start() || !fw::PumpMessagesUntil([&job] { return job.finished(); }, kSignatureFetchLimitMs)) {
    job.Reset();
    return false;
  }
  // A failed transfer can also be finished, so the digest tells the two apart. A partial file may
  // be left at the path; the caller deletes it.
  return !job.sha256().empty();
}

}  // namespace

AssemblyRefusal AcceptFetchedFile(const std::string& url, const std::string& download_path, const std::string& target,
                                  const std::string& recorded_assembly) {
  const bool signature = IsSignatureTarget(target, recorded_assembly);
  if (!signature && !IsAssemblyTarget(target, recorded_assembly)) return {};
  const std::vector<DeploymentKey> keys = ListedDeploymentKeys();
  if (keys.empty()) return {};
  if (signature) {
    ::DeleteFileA(download_path.c_str());
    return LoneSignatureRefusal(target);
  }
  // The signature is fetched beside the download, so the one already beside the target stays
  // untouched until the check has passed.
  const std::string fetched_signature = SignaturePathOf(download_path);
  const bool has_signature = FetchQuietly(SignaturePathOf(url), fetched_signature);
  AssemblyRefusal refusal = CheckFetchedAssembly(keys, common::FileNamePart(target), download_path,
                                                 has_signature ? fetched_signature : std::string(), target);
  // The accepted signature takes its place before the caller is told to go on. This move does not
  // copy between volumes, so the download has to lie on the target's volume.
  if (refusal.code == 0 &&
      !::MoveFileExA(fetched_signature.c_str(), SignaturePathOf(target).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Values in braces are evaluated from left to right, so the error code is read before building
    // the text can change it.
    refusal = {static_cast<long>(::GetLastError()),
               fw::FormatResourceString(IDS_TARGET_NOT_WRITABLE, {SignaturePathOf(target)})};
  }
  ::DeleteFileA(fetched_signature.c_str());
  // On a refusal the download goes too, leaving nothing for a later step to pick up.
  if (refusal.code != 0) ::DeleteFileA(download_path.c_str());
  return refusal;
}

AssemblyRefusal AcceptAssemblyForInstall(const std::string& assembly_path, const std::vector<CInstallItem>& items) {
  const std::vector<DeploymentKey> keys = ListedDeploymentKeys();
  AssemblyRefusal refusal = CheckLocalAssembly(keys, assembly_path);
  if (refusal.code != 0 || keys.empty()) return refusal;
  // One unpinned package refuses the whole list, since its content would be installed without a
  // digest to compare it with.
  for (const CInstallItem& item : items) {
    if (item.sha256_pin.empty()) return UnpinnedPackageRefusal(assembly_path, common::FileNamePart(item.local_path));
  }
  return {};
}

}  // namespace wexlor

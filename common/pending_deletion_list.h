// The platform's list of files to delete at the next restart (NT: the
// pending rename operations; 9x: wininit.ini), read once and edited only
// where one of our paths is listed.
#pragma once

#include <string>
#include <vector>

namespace common {

class LogFile;

class PendingDeletionList {
 public:
  // Reads the list of the current platform family. A list that cannot be
  // read, or is larger than kMaxPendingListBytes, counts as empty and is never
  // written. `log` (may be null) must outlive the object.
  explicit PendingDeletionList(LogFile* log);

  // True when no deletion is pending; costs nothing.
  bool empty() const { return paths_.empty(); }

  // Takes every pending deletion of `path` out of the list: entries that name
  // the whole path, long or short form, without regard to case (NT also with
  // the "\??\" prefix); a rename to another target is not a deletion and
  // stays. The short form is looked up only when an entry could be one. On a
  // match the list is read again, edited and written back at once, so that
  // entries added by others since loading are kept and other entries stay byte
  // for byte; without a match nothing is written. Returns how many deletions
  // were cancelled.
  int Cancel(const std::string& path);

 private:
  bool Holds(const std::wstring& path) const;
  bool MayHoldShortForm() const;

  LogFile* log_;
  std::vector<std::wstring> paths_;  // the paths whose deletion is pending
};

}  // namespace common

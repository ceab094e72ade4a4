/*
 * Uninstalls a product by replaying the records kept for it in the registry, first under
 * HKEY_CURRENT_USER and then under HKEY_LOCAL_MACHINE. For each root, ProductRemoval works through
 * components, loose files, directories, file types and registry entries, and deletes the records
 * last, because the earlier steps read their work lists from them. A record that fails a path or
 * key check is refused, and kept_ carries that refusal to the last step so that the keys above the
 * record survive. Restart counts from file and folder deletions add up across both roots into the
 * value handed back to the caller.
 */
#include "client-runtime/uninstall/uninstall_engine.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/add_remove_entry.h"
#include "client-runtime/settings/install_flags.h"
#include "client-runtime/uninstall/uninstall_ui_thread.h"
#include "common/file_paths.h"
#include "common/file_removal.h"
#include "common/file_types.h"
#include "common/install_records.h"
#include "common/key_names.h"
#include "common/log_file.h"
#include "common/pending_operations.h"
#include "common/registry_paths.h"
#include "common/removal_rules.h"
#include "framework/apartment.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "wexlor.h"

namespace wexlor {
namespace {

// Size limits for record text. The two name sizes are compared with >=, so the longest names
// processed are 259 and 519 characters.
constexpr DWORD kComponentValueSize = 520;
constexpr DWORD kFileTypeDataSize = 520;
constexpr DWORD kRecordNameSize = 260;
constexpr DWORD kPathNameSize = 520;

}  // namespace

// Returns null when logging is off or the file cannot be opened; callers hand the pointer to
// LogLine either way. The machine-wide key is tried only if the per-user key fails to open, so
// once the per-user key opens, its LogUninstall value alone decides.
std::unique_ptr<common::LogFile> OpenUninstallLog() {
  fw::RegKey settings;
  if (FAILED(settings.Open(HKEY_CURRENT_USER, common::kRecordRoot, KEY_READ | KEY_WRITE)) &&
      FAILED(settings.Open(HKEY_LOCAL_MACHINE, common::kRecordRoot, KEY_READ | KEY_WRITE))) {
    return nullptr;
  }
  DWORD on = 0;
  if (FAILED(settings.ReadDword("LogUninstall", &on)) || on == 0) return nullptr;
  // Truncated: every run starts a fresh log.
  fw::UniqueHandle fresh(::CreateFileA(kUninstallLogPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!fresh) return nullptr;
  // This handle shares reading only, so it must be closed before LogFile opens the same path; a
  // second open for writing would fail while it is held.
  fresh.reset();
  auto log = std::make_unique<common::LogFile>(kUninstallLogPath);
  return log->is_open() ? std::move(log) : nullptr;
}

namespace {

// "FileWasSelfRegistered": the decimal number the text starts with; absent
// or empty is no.
bool ReadFlag(const fw::RegKey& key, const char* name) {
  std::string text;
  if (FAILED(key.ReadText(name, kComponentValueSize, &text))) return false;
  // "1" and "12abc" count as yes; "0" and "yes" count as no, because strtol gives 0 when no digits
  // lead the text.
  return std::strtol(text.c_str(), nullptr, 10) != 0;
}

// "FileWasInstalledByDeployment" counts only as the "1" an install writes.
bool WasInstalledByDeployment(const fw::RegKey& key) {
  std::string text;
  return SUCCEEDED(key.ReadText("FileWasInstalledByDeployment", kComponentValueSize, &text)) &&
         text == "1";
}

// Names of the values of `key` with their data, read before anything goes.
struct RecordValue {
  std::string name;
  std::string data;
};

// Takes a snapshot, so callers can delete values or the whole key afterwards without disturbing
// the enumeration by index. A data_size of 0 asks for names only and leaves every data field
// empty.
std::vector<RecordValue> ReadValues(const fw::RegKey& key, DWORD name_size, DWORD data_size,
                                    CUninstallUIThread* window) {
  std::vector<RecordValue> values;
  std::string name;
  for (DWORD index = 0;; ++index) {
    window->Advance();
    if (FAILED(key.EnumValue(index, &name))) break;
    if (name.size() >= name_size) continue;  // longer than the buffer: not processed
    RecordValue value{name, ""};
    if (data_size) key.ReadText(value.name, data_size, &value.data);
    values.push_back(std::move(value));
  }
  return values;
}

// One object serves both roots in turn: root_ and kept_ are set afresh for each, while
// restart_count_ keeps growing. The three pointers are borrowed and must outlive the object.
// package_util may be null and is tested before use; window is used without a test, so it must be
// valid.
class ProductRemoval {
 public:
  ProductRemoval(const std::string& product, common::LogFile* log, IPackageUtil* package_util,
                 CUninstallUIThread* window)
      : product_(product), log_(log), package_util_(package_util), window_(window) {}

  void RemoveUnder(HKEY root);
  int restart_count() const { return restart_count_; }

 private:
  // Opens one record key for the value passes; logs how that went.
  bool OpenRecordKey(const std::string& path, fw::RegKey* key, const char* indent);
  void RemoveInstalledFiles();
  // False when the record is refused and must stay.
  bool RemoveComponent(const fw::RegKey& components, const std::string& name);
  void RemoveRecordedFiles();
  void RemoveDirectories();
  void RemoveFileTypes();
  void RemoveRegistryEntries();
  void RemoveRecords();
  // False, with the refusal logged and the product kept, when the tree is
  // refused.
  bool DeleteTree(HKEY root, const std::string& path, const char* format);
  // Logs a refused path record; it stays.
  void Refuse(const std::string& path, const std::string& reason);
  // Deletes the record key at `path`, or, when some of its records were
  // refused, only the values in `done`.
  void DropRecords(const std::string& path, const std::vector<std::string>& done, bool kept);

  const std::string product_;
  common::LogFile* const log_;
  IPackageUtil* const package_util_;
  CUninstallUIThread* const window_;
  // The root being processed; null until RemoveUnder sets it, and every helper relies on it.
  HKEY root_ = nullptr;
  int restart_count_ = 0;
  bool kept_ = false;  // some record of this root was refused and stays
};

// The order matters. Files go before directories because a plain directory record removes its
// folder only once it is empty, and RemoveRecords comes last because it decides from kept_, which
// any earlier step may have set.
void ProductRemoval::RemoveUnder(HKEY root) {
  root_ = root;
  // Cleared for each root, so a refusal under one does not hold back the records of the other.
  kept_ = false;
  common::LogLine(log_, "\r\n\r\nProcessing keys in %s\r\n", common::RootToName(root));
  window_->Advance();
  RemoveInstalledFiles();
  RemoveRecordedFiles();
  RemoveDirectories();
  RemoveFileTypes();
  RemoveRegistryEntries();
  RemoveRecords();
  common::DeleteLegacyProductKey(root, product_, "");
  common::LogLine(log_, "\r\nRemoving Legacy Product Registry at: %s\r\n", product_.c_str());
}

void ProductRemoval::Refuse(const std::string& path, const std::string& reason) {
  common::LogLine(log_, "      Refused: [%s] is %s.\r\n", path.c_str(), reason.c_str());
  kept_ = true;
}

// Callers close their own handle on the key first, since Windows keeps a deleted key around until
// its last handle is closed. With `kept` set, the key is reopened and only the finished names are
// removed, leaving the refused ones in place.
void ProductRemoval::DropRecords(const std::string& path, const std::vector<std::string>& done,
                                 bool kept) {
  if (!kept) {
    common::DeleteKeyRecursive(root_, path);
    return;
  }
  fw::RegKey key;
  if (FAILED(key.Open(root_, path, KEY_READ | KEY_WRITE))) return;
  for (const std::string& name : done) key.DeleteValue(name);
}

void ProductRemoval::RemoveInstalledFiles() {
  const std::string path = common::ComponentsKeyPath(product_);
  common::LogLine(log_, "  Processing keys in %s...", path.c_str());
  fw::RegKey components;
  if (FAILED(components.Open(root_, path, KEY_READ | KEY_WRITE))) {
    common::LogLine(log_, " Subkey does not exist or can't be opened for write operations.\r\n");
    return;
  }
  common::LogLine(log_, "  Subkey exists and can be opened for write operations.\r\n");
  common::LogLine(log_, "  Enumerating Keys.\r\n");
  std::string name;
  std::vector<std::string> done;
  bool kept = false;
  // Subkeys are only sorted into done or kept here. Deleting one inside the loop would shift the
  // later indexes: with subkeys A, B and C, removing A at index 0 would make index 1 name C, and B
  // would be skipped.
  for (DWORD index = 0;; ++index) {
    window_->Advance();
    if (FAILED(components.EnumSubkey(index, &name))) break;
    if (RemoveComponent(components, name)) {
      done.push_back(name);
    } else {
      kept = true;
    }
  }
  // One refused component is enough to keep the parent key, so the finished subkeys are deleted
  // one by one. Otherwise the handle is closed and the whole key goes at once.
  if (kept) {
    for (const std::string& component : done) common::DeleteKeyRecursive(components.get(), component);
    return;
  }
  components = fw::RegKey();
  common::DeleteKeyRecursive(root_, path);
}

// True means that the record may be dropped, not that a file was deleted: a subkey that will not
// open and a file that deployment did not install also return true, with no file touched.
bool ProductRemoval::RemoveComponent(const fw::RegKey& components, const std::string& name) {
  common::LogLine(log_, "    Processing subkey: [%s]...", name.c_str());
  fw::RegKey component;
  if (FAILED(component.Open(components.get(), name, KEY_READ | KEY_WRITE))) {
    common::LogLine(log_, " Key could not be opened for write operations.\r\n");
    return true;
  }
  common::LogLine(log_, " %s Key opened for write operations.\r\n", name.c_str());
  const bool installed = WasInstalledByDeployment(component);
  const bool self_registered = ReadFlag(component, "FileWasSelfRegistered");
  std::string destination;
  component.ReadText("Destination", kComponentValueSize, &destination);
  common::LogLine(log_, "      File Target: [%s]\r\n", destination.c_str());
  if (!installed) {
    common::LogLine(log_, "      File not installed by deployment: will ignore.\r\n");
    return true;
  }
  std::string file;
  // An empty result means the path was accepted. From then on the code works on `file`, which the
  // check fills in, and not on the recorded text.
  const std::string refused =
      common::RefusedRecordPath(destination, common::PathRecord::kInstalledFile, &file);
  if (!refused.empty()) {
    Refuse(destination, refused);
    return false;
  }
  // Unregistering comes before the deletion because a module that registers itself also holds the
  // code that undoes it, so the file must still be there. The result is only logged; a failure
  // does not stop the deletion.
  if (self_registered && package_util_) {
    fw::UniqueBstr path = fw::ToBstr(file);
    fw::UniqueBstr root = fw::ToBstr(common::RootToName(root_));
    const HRESULT hr = package_util_->UnRegisterModule(path.get(), root.get());
    common::LogLine(log_, "      Self-unregister was called and returned: %lx.\r\n",
                    static_cast<unsigned long>(hr));
  }
  restart_count_ += common::DeleteFileOrScheduleAtRestart(file, log_);
  return true;
}

bool ProductRemoval::OpenRecordKey(const std::string& path, fw::RegKey* key, const char* indent) {
  common::LogLine(log_, "%sProcessing keys in %s...", indent, path.c_str());
  if (FAILED(key->Open(root_, path, KEY_READ | KEY_WRITE))) {
    common::LogLine(log_, " Key does not exist or cannot be opened for write operations\r\n");
    return false;
  }
  common::LogLine(log_, " Key exists and can be opened for write operations\r\n");
  return true;
}

// Here the path is the name of the value, so no data is read. A refused path is skipped and the
// loop goes on with the rest.
void ProductRemoval::RemoveRecordedFiles() {
  const std::string path = common::FilesKeyPath(product_);
  fw::RegKey key;
  if (!OpenRecordKey(path, &key, "    ")) return;
  std::vector<std::string> done;
  bool kept = false;
  for (const RecordValue& record : ReadValues(key, kPathNameSize, 0, window_)) {
    common::LogLine(log_, "      Deleting [%s]\r\n", record.name.c_str());
    std::string file;
    const std::string refused =
        common::RefusedRecordPath(record.name, common::PathRecord::kFile, &file);
    if (!refused.empty()) {
      Refuse(record.name, refused);
      kept = true;
      continue;
    }
    restart_count_ += common::DeleteFileOrScheduleAtRestart(file, log_);
    done.push_back(record.name);
  }
  key = fw::RegKey();
  DropRecords(path, done, kept);
}

void ProductRemoval::RemoveDirectories() {
  const std::string path = common::DirectoriesKeyPath(product_);
  fw::RegKey key;
  if (!OpenRecordKey(path, &key, "    ")) return;
  // Deepest first, in whatever order the registry lists them: a folder goes
  // after the recorded folders below it.
  std::vector<RecordValue> records = ReadValues(key, kPathNameSize, 0, window_);
  // Depth is the number of backslashes, so C:\A\B\C (3) comes before C:\A (1). The star form
  // counts its own backslash: C:\A\* has 2 and comes before plain C:\A. Equal depths keep their
  // registry order.
  const auto depth = [](const RecordValue& r) { return std::count(r.name.begin(), r.name.end(), '\\'); };
  std::stable_sort(records.begin(), records.end(),
                   [&](const RecordValue& a, const RecordValue& b) { return depth(a) > depth(b); });
  std::vector<std::string> done;
  bool kept = false;
  for (const RecordValue& record : records) {
    std::string directory = record.name;
    // A record with "\*" stands for a folder with its contents: C:\App\Data\* becomes C:\App\Data
    // with recursive set. The text is cut before the check, which is told through the record kind
    // that the removal will be recursive.
    const size_t star = directory.find("\\*");
    const bool recursive = star != std::string::npos;
    if (recursive) directory.erase(star);
    common::LogLine(log_, "      %s Deleting [%s]\r\n", recursive ? "Recursively " : "",
                    directory.c_str());
    std::string resolved;
    const std::string refused = common::RefusedRecordPath(
        directory,
        recursive ? common::PathRecord::kRecursiveDirectory : common::PathRecord::kDirectory,
        &resolved);
    if (!refused.empty()) {
      Refuse(directory, refused);
      kept = true;
      continue;
    }
    // Counted as done before the folder is looked at, so the record of a folder that is already
    // gone is dropped too.
    done.push_back(record.name);
    if (_access(resolved.c_str(), 0) != 0) continue;
    // RemoveDirectoryA removes only an empty folder. One that still holds other files stays on
    // disk, and its result is not examined.
    if (!recursive) {
      ::RemoveDirectoryA(resolved.c_str());
    } else {
      restart_count_ += common::DeleteDirectoryRecursive(resolved, log_);
    }
  }
  key = fw::RegKey();
  DropRecords(path, done, kept);
}

// Every recursive registry deletion driven by a record's content passes through here, so both
// checks run before anything is deleted. True means that the deletion was attempted; its outcome
// is not examined. `format` receives the root name and then the path, and null writes no line.
bool ProductRemoval::DeleteTree(HKEY root, const std::string& path, const char* format) {
  const std::string named = std::string(common::RootToName(root)) + "\\" + path;
  if (!common::IsKeyDeepEnoughToDelete(path)) {
    Refuse(named, "too close to its root");
    return false;
  }
  if (common::IsSharedRegistryTree(root, path)) {
    Refuse(named, "a shared tree");
    return false;
  }
  common::DeleteKeyRecursive(root, path);
  if (format) common::LogLine(log_, format, common::RootToName(root), path.c_str());
  return true;
}

void ProductRemoval::RemoveFileTypes() {
  const std::string path = common::FileTypesKeyPath(product_);
  fw::RegKey key;
  if (!OpenRecordKey(path, &key, "    ")) return;
  const std::vector<RecordValue> records =
      ReadValues(key, kRecordNameSize, kFileTypeDataSize, window_);
  fw::RegKey classes;
  const bool have_classes =
      SUCCEEDED(classes.Open(root_, common::kClassesKey, KEY_READ | KEY_WRITE));
  // A type recorded without its extension: the extension existed before.
  const auto extension_kept = [&](const std::string& extension) {
    fw::RegKey extension_key;
    std::string type;
    if (!have_classes || FAILED(extension_key.Open(classes.get(), extension, KEY_READ)) ||
        FAILED(extension_key.ReadText("", kFileTypeDataSize, &type)) || type.empty()) {
      return false;
    }
    for (const RecordValue& record : records) {
      if (record.data.empty() && common::ToLowerAscii(record.name) == common::ToLowerAscii(type)) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> done;
  bool kept = false;
  for (const RecordValue& type : records) {
    // The runtime's records name an extension and hold the application that
    // opens it; the directive's name a type and hold its extension.
    const bool runtime_shape = !type.name.empty() && type.name[0] == '.';
    bool refused = false;
    // Both halves are handled alike: "Abc.Doc" with data ".abc" removes both class keys. For a
    // record whose name starts with a dot, the data is an application and not a class key, so it
    // is skipped.
    for (const std::string* name : {&type.name, &type.data}) {
      // An empty name would be Software\Classes itself.
      if (name->empty() || (runtime_shape && name == &type.data)) continue;
      if (!common::IsRegistrableClassName(*name)) {
        Refuse(std::string(common::kClassesKey) + "\\" + *name, "a shared or foreign class key");
        // One refused half keeps the whole record, even if the other half has been deleted.
        refused = true;
        continue;
      }
      if (runtime_shape && extension_kept(*name)) {
        common::LogLine(log_, "      Keeping [%s]: it existed before.\r\n", name->c_str());
        continue;
      }
      DeleteTree(root_, std::string(common::kClassesKey) + "\\" + *name,
                 "      Recursively deleting [%s\\%s]\r\n");
    }
    if (refused) {
      kept = true;
    } else {
      done.push_back(type.name);
    }
  }
  classes = fw::RegKey();
  key = fw::RegKey();
  DropRecords(path, done, kept);
}

void ProductRemoval::RemoveRegistryEntries() {
  const std::string path = common::RegistryEntriesKeyPath(product_);
  fw::RegKey key;
  if (!OpenRecordKey(path, &key, "    ")) return;
  std::vector<std::string> done;
  bool kept = false;
  for (const RecordValue& entry : ReadValues(key, kRecordNameSize, 0, window_)) {
    HKEY root = nullptr;
    std::string key_path;
    std::string value_name;
    bool recursive = false;
    bool removed = true;
    // A name that cannot be parsed deletes nothing, and its record still counts as removed.
    if (common::ParseRegistryEntryPath(entry.name, &root, &key_path, &value_name, &recursive)) {
      // An entry that names no root of its own applies to the root being processed.
      if (!root) root = root_;
      if (recursive) {
        removed = DeleteTree(root, key_path, nullptr);
      } else {
        // Without the recursive mark, only the single value is deleted and its key stays. A
        // missing key or value is not an error, so the record is dropped.
        fw::RegKey holder;
        if (SUCCEEDED(holder.Open(root, key_path, KEY_ALL_ACCESS))) holder.DeleteValue(value_name);
      }
    }
    common::LogLine(log_, "      Removing [%s]\r\n", entry.name.c_str());
    if (removed) {
      done.push_back(entry.name);
    } else {
      kept = true;
    }
  }
  key = fw::RegKey();
  DropRecords(path, done, kept);
}

// With a product name and no refusals, the product's whole record tree goes. Otherwise only the
// listed record keys are considered, and after a refusal those that still hold something are
// passed over.
void ProductRemoval::RemoveRecords() {
  const std::string path = common::RecordRootPath(product_);
  if (product_.empty() || kept_) {
    // The records of an empty product key lie in Software\Corvane\VOXL itself,
    // beside every other product: only they go. Refused records stay too.
    for (const char* name : common::kRecordKeyNames) {
      const std::string record_key = path + "\\" + name;
      fw::RegKey key;
      if (kept_ && SUCCEEDED(key.Open(root_, record_key, KEY_READ))) {
        std::string entry;
        // Both kinds are probed because refused components remain as subkeys, while the other
        // refused records remain as values. A hit at index 0 is enough to show that the key is not
        // empty.
        if (SUCCEEDED(key.EnumValue(0, &entry)) || SUCCEEDED(key.EnumSubkey(0, &entry))) continue;
      }
      key = fw::RegKey();
      common::DeleteKeyRecursive(root_, record_key);
    }
  } else {
    common::DeleteKeyRecursive(root_, path);
  }
  common::LogLine(log_, "\r\n\r\nRemoving VOXL Product Registry at: %s\r\n", path.c_str());
}

}  // namespace

// The log is opened before the name check so that a refusal can be written to it. A refused name
// returns 0 with no window shown and nothing deleted.
int RemoveInstalledProduct(const std::string& product) {
  std::unique_ptr<common::LogFile> log = OpenUninstallLog();
  if (!common::IsSingleKeyName(product, true)) {
    common::LogLine(log.get(), "Refused: [%s] is not a product key.\r\n", product.c_str());
    return 0;
  }
  CUninstallUIThread window;
  window.Open(GetProductDisplayName(nullptr, product) +
              fw::LoadResourceString(IDS_DISPLAY_NAME_SUFFIX));

  int restart_count = 0;
  {
    // Locals are destroyed in reverse order, so package_util is released before the apartment
    // ends, as COM requires. The inner block makes that happen before the window closes.
    const fw::ApartmentScope apartment;
    // If creation fails the pointer stays null, and removal goes on without the self-unregister
    // step.
    fw::ComPtr<IPackageUtil> package_util;
    ::CoCreateInstance(CLSID_PackageUtil, nullptr, kObjectContext, IID_IPackageUtil,
                       reinterpret_cast<void**>(package_util.put()));
    window.Advance();
    ProductRemoval removal(product, log.get(), package_util.get(), &window);
    removal.RemoveUnder(HKEY_CURRENT_USER);
    removal.RemoveUnder(HKEY_LOCAL_MACHINE);
    restart_count = removal.restart_count();
    window.Finished();
    common::LogLine(log.get(), "\r\n\r\n Removing Add/Remove Key\r\n");
    // Comes after both roots, so the entry is still listed if the process ends partway. It is
    // reached whether or not any records were refused.
    RemoveAddRemoveEntry(nullptr, product);
  }
  window.Close();
  return restart_count;
}

}  // namespace wexlor

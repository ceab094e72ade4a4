// Fuzz target: any byte string given to PackageReader is either rejected or
// yields entries whose contents stream to exactly their sizes, and which the
// writer packs again into a package that reads back the same. One reader
// serves several packages per input, as the package utility's does; names
// go through the entry-name and destination rules and the manifest through
// the profile reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/private_profile.h"
#include "package-handler/format/autostart_keys.h"
#include "package-handler/format/destinations.h"
#include "package-handler/format/entry_names.h"
#include "package-handler/format/package_file.h"
#include "package-handler/format/tests/package_builder.h"

namespace {

using namespace package_format;
using common::kProfileValueSize;
using common::kSectionNamesSize;
using common::PrivateProfile;

// Contents larger than this in total are streamed and checked, not packed
// again.
constexpr uint64_t kMaxRepackedSize = 1 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Streams every entry; fills `contents` when the package reads wholly and
// is small enough to pack again. False when some entry is damaged.
bool ReadAll(PackageReader& reader, std::vector<std::string>* contents) {
  uint64_t total = 0;
  bool sound = true;
  contents->assign(reader.entry_count(), std::string());
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    const PackageEntry& entry = reader.entry(i);
    Check(entry.Name.size() < kNameFieldSize && entry.Name.find('\0') == std::string::npos);
    if (IsSafeEntryName(entry.Name)) {
      Check(entry.Name.find(':') == std::string::npos && entry.Name[0] != '\\' && entry.Name[0] != '/');
    }
    // The destination rules on the same bytes: a safe folder is absolute.
    if (IsSafeDestinationFolder(entry.Name)) {
      Check(entry.Name.size() >= 3 && (entry.Name[1] == ':' || entry.Name[0] == '\\' || entry.Name[0] == '/'));
      Check(IsAtOrBelow(JoinDestination(entry.Name, "x"), entry.Name));
    }
    if (IsPlainFileName(entry.Name)) Check(IsSafeEntryName(entry.Name));
    IsAutostartKey(entry.Name);
    const bool in_bounds = reader.entry_in_bounds(i);
    uint64_t given = 0;
    std::string& content = (*contents)[i];
    const PackageStatus status = reader.ReadContent(i, [&](ByteSpan chunk) {
      Check(in_bounds && chunk.size != 0 && chunk.size <= kContentChunkSize);
      given += chunk.size;
      Check(given <= entry.FileSize);
      if (total + given <= kMaxRepackedSize) content.append(reinterpret_cast<const char*>(chunk.data), chunk.size);
      return true;
    });
    Check(status == PackageStatus::kOk || status == PackageStatus::kDamaged);
    Check(in_bounds || status == PackageStatus::kDamaged);
    if (status == PackageStatus::kOk) Check(given == entry.FileSize);
    sound = sound && status == PackageStatus::kOk;
    total += given;
  }
  return sound && total <= kMaxRepackedSize;
}

void CheckRepacked(const PackageReader& reader, const std::vector<std::string>& contents) {
  std::vector<uint8_t> bytes;
  VectorOutput output(&bytes);
  PackageWriter writer(&output);
  if (writer.Begin(reader.manifest(), reader.entry_count()) != PackageStatus::kOk) {
    Check(reader.manifest().size() > kMaxManifestSize);
    return;
  }
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    Check(writer.AddEntry(reader.entry(i), AsBytes(contents[i])) == PackageStatus::kOk);
  }
  Check(writer.Finish() == PackageStatus::kOk);
  bytes.resize(writer.size());

  SpanSource source(AsBytes(bytes));
  PackageReader again;
  Check(again.Open(&source) == PackageStatus::kOk);
  Check(again.manifest() == reader.manifest() && again.entry_count() == reader.entry_count());
  std::vector<std::string> again_contents;
  Check(ReadAll(again, &again_contents));
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    const PackageEntry& a = reader.entry(i);
    const PackageEntry& b = again.entry(i);
    Check(a.Name == b.Name && a.FileSize == b.FileSize && a.FileVersionMS == b.FileVersionMS &&
          a.FileVersionLS == b.FileVersionLS &&
          (a.Flags & ~DPF_FLAG_STORED) == (b.Flags & ~DPF_FLAG_STORED) &&
          a.CreationTime == b.CreationTime && a.LastWriteTime == b.LastWriteTime &&
          a.LastAccessTime == b.LastAccessTime);
    Check(contents[i] == again_contents[i]);
  }
}

// Reads the manifest as the unpack run does: its sections in order and a
// few keys of each.
void ReadManifest(std::string_view manifest) {
  const PrivateProfile profile(manifest);
  size_t listed = 0;
  for (const std::string& section : profile.SectionNames()) {
    Check(!section.empty());
    listed += section.size() + 1;
    for (const char* key : {"filename", "destdir", "ReplaceType"}) {
      Check(profile.GetString(section, key, "*").size() < kProfileValueSize);
    }
    profile.GetInt(section, "Per-User", 0);
    profile.HasSection(section);
  }
  Check(listed < kSectionNamesSize);
}

void ReadPackage(PackageReader& reader, ByteSpan bytes) {
  SpanSource source(bytes);
  const PackageStatus status = reader.Open(&source);
  if (status != PackageStatus::kOk) {
    Check(status == PackageStatus::kDamaged || status == PackageStatus::kBadVersion);
    Check(reader.entry_count() == 0 && reader.manifest().empty());
    return;
  }
  Check(reader.version() == 0 || reader.version() == 2);
  ReadManifest(reader.manifest());
  std::vector<std::string> contents;
  if (ReadAll(reader, &contents)) CheckRepacked(reader, contents);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole input, its halves, and the whole again through one reader.
  PackageReader reader;
  const size_t half = size / 2;
  ReadPackage(reader, {data, size});
  ReadPackage(reader, {data, half});
  ReadPackage(reader, {data + half, size - half});
  ReadPackage(reader, {data, size});
  return 0;
}

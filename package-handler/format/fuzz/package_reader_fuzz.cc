// Fuzz target: any byte string given to PackageReader is either rejected or
// yields entries whose contents match their sizes, and which the writer
// packs again into a package that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package-handler/format/package_file.h"

namespace {

using package_format::ByteSpan;
using package_format::PackageEntry;
using package_format::PackageReader;
using package_format::PackageStatus;
using package_format::PackageWriter;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameContent(ByteSpan a, ByteSpan b) {
  return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PackageReader reader;
  const PackageStatus status = reader.Open({data, size});
  if (status != PackageStatus::kOk) {
    Check(status == PackageStatus::kCannotMap || status == PackageStatus::kBadVersion);
    Check(reader.entry_count() == 0 && reader.manifest().empty());
    return 0;
  }
  Check(reader.version() == 0 || reader.version() == 2);

  std::vector<uint64_t> sizes;
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    const PackageEntry& entry = reader.entry(i);
    Check(entry.Name.size() < package_format::kNameFieldSize);
    Check(entry.Name.find('\0') == std::string_view::npos);
    Check(reader.content(i).size == entry.FileSize);
    sizes.push_back(entry.FileSize);
  }

  std::vector<uint8_t> rewritten(package_format::PackageSizeBound(reader.manifest().size(), sizes));
  PackageWriter writer(rewritten.data(), rewritten.size());
  if (writer.Begin(reader.manifest(), reader.entry_count()) != PackageStatus::kOk) {
    Check(reader.manifest().size() > package_format::kMaxManifestSize);
    return 0;
  }
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    Check(writer.AddEntry(reader.entry(i), reader.content(i)) == PackageStatus::kOk);
  }

  PackageReader again;
  Check(again.Open({rewritten.data(), writer.size()}) == PackageStatus::kOk);
  Check(again.manifest() == reader.manifest());
  Check(again.entry_count() == reader.entry_count());
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    const PackageEntry& a = reader.entry(i);
    const PackageEntry& b = again.entry(i);
    Check(a.Name == b.Name && a.FileSize == b.FileSize && a.FileVersionMS == b.FileVersionMS &&
          a.FileVersionLS == b.FileVersionLS &&
          (a.Flags & ~package_format::DPF_FLAG_STORED) ==
              (b.Flags & ~package_format::DPF_FLAG_STORED) &&
          a.CreationTime == b.CreationTime && a.LastWriteTime == b.LastWriteTime &&
          a.LastAccessTime == b.LastAccessTime);
    Check(SameContent(reader.content(i), again.content(i)));
  }
  return 0;
}

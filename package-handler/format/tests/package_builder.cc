#include "package-handler/format/tests/package_builder.h"

namespace package_format {

PackageStatus BuildPackage(std::string_view manifest, const std::vector<SourceFile>& files,
                           std::vector<uint8_t>* out) {
  std::vector<uint64_t> sizes;
  sizes.reserve(files.size());
  for (const SourceFile& file : files) sizes.push_back(file.content.size());
  out->resize(PackageSizeBound(manifest.size(), sizes));
  PackageWriter writer(out->data(), out->size());
  PackageStatus status = writer.Begin(manifest, files.size());
  for (size_t i = 0; i < files.size() && status == PackageStatus::kOk; ++i) {
    status = writer.AddEntry(files[i].entry, AsBytes(files[i].content));
  }
  out->resize(writer.size());
  return status;
}

}  // namespace package_format

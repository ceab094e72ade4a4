#include "package-handler/format/tests/package_builder.h"

#include <zlib.h>

#include <algorithm>

namespace package_format {

bool VectorOutput::Write(uint64_t offset, ByteSpan bytes) {
  if (offset > capacity_ || bytes.size > capacity_ - offset) return false;
  const size_t end = static_cast<size_t>(offset + bytes.size);
  if (bytes_->size() < end) bytes_->resize(end);
  std::copy(bytes.data, bytes.data + bytes.size, bytes_->begin() + static_cast<ptrdiff_t>(offset));
  return true;
}

std::vector<uint8_t> ZlibCompress(std::string_view content) {
  uLongf size = compressBound(content.size());
  std::vector<uint8_t> out(size);
  if (compress(out.data(), &size, reinterpret_cast<const Bytef*>(content.data()), content.size()) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

std::string Text(size_t size) {
  static const char kWords[] = "alpha beta gamma delta viewer module registry ";
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += kWords[(i * 7) % (sizeof(kWords) - 1)];
  s.resize(size);
  return s;
}

std::string Noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = static_cast<char>(seed);
  }
  return s;
}

PackageStatus BuildPackage(std::string_view manifest, const std::vector<SourceFile>& files,
                           std::vector<uint8_t>* out) {
  out->clear();
  VectorOutput output(out);
  PackageWriter writer(&output);
  PackageStatus status = writer.Begin(manifest, files.size());
  for (size_t i = 0; i < files.size() && status == PackageStatus::kOk; ++i) {
    status = writer.AddEntry(files[i].entry, AsBytes(files[i].content));
  }
  if (status == PackageStatus::kOk) status = writer.Finish();
  out->resize(writer.size());
  return status;
}

}  // namespace package_format

// Writes the fuzz target's seed packages into the folder given first and
// creates the (possibly existing) folders given after it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package-handler/format/tests/package_builder.h"

namespace {

using package_format::PackageStatus;
using package_format::SourceFile;

// The name is taken unchecked, so seeds can carry names that the entry-name rules refuse, such as
// "bin\..\b" and "CON.txt".
SourceFile Seed(std::string_view name, std::string content, uint32_t flags) {
  SourceFile file;
  file.entry.Name = name;
  file.entry.Flags = flags;
  file.entry.FileVersionMS = 0x00010002;
  file.entry.CreationTime = 0x01D9000011112222ULL;
  file.entry.LastWriteTime = 0x01D9000033334444ULL;
  file.entry.LastAccessTime = 0x01D9000055556666ULL;
  file.content = std::move(content);
  return file;
}

// Cuts the last copy to fit: "xyz0123" at size 260 is 37 whole copies and one `x`. An empty `unit`
// would loop forever.
std::string Repeated(std::string_view unit, size_t size) {
  std::string s;
  while (s.size() < size) s.append(unit);
  s.resize(size);
  return s;
}

}  // namespace

// Exits with 2 when no folder is given and with 1 at the first seed that fails, leaving those
// already written in place.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s seed-folder [folder...]\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) std::filesystem::create_directories(argv[i]);

  // "mixed.dpf" repeats a name with different content. The manifest of "long_manifest.dpf" is 7
  // characters plus 64993, so 65000 in all.
  const struct {
    const char* file_name;
    uint32_t version;
    std::string manifest;
    std::vector<SourceFile> files;
  } kSeeds[] = {
      {"empty.dpf", 2, "", {}},
      {"manifest_only.dpf", 2, "[Install]\r\nPer-User=1\r\n", {}},
      {"stored.dpf", 2, "", {Seed("a.txt", "hello", 1), Seed("b", "", 2)}},
      {"compressed.dpf",
       2,
       "[x.dll]\r\ndestdir=$APPDIR$\r\nfilename=x.dll\r\n",
       {Seed("x.dll", Repeated("MZ module ", 600), 4)}},
      {"mixed.dpf",
       2,
       "[a]\r\n",
       {Seed("bin\\a.dll", Repeated("abc", 300), 1), Seed("bin\\b.txt", "short", 0),
        Seed("c", "", 0), Seed("bin\\a.dll", Repeated("xyz0123", 260), 2)}},
      {"version0.dpf", 0, "", {Seed("old.exe", Repeated("old ", 100), 1), Seed("n", "1", 0)}},
      {"profile.dpf",
       2,
       "; packaged\r\n[Install]\r\nReplaceType = \"3\"\r\n[a.dll]\r\ndestdir=$APPDIR$\r\n"
       "filename=a.dll\r\nflag\r\n[A.DLL]\r\nPer-User=0x1\r\n[*]\rfilename=*.*\r",
       {Seed("a.dll", "a", 0), Seed("bin\\..\\b", "b", 0), Seed("CON.txt", "c", 0)}},
      // The longest manifest the writer takes, and more content than the
      // fuzz target packs again.
      {"long_manifest.dpf", 2, "[s]\r\nk=" + Repeated("v", 64993), {Seed("x", "x", 0)}},
      {"zeros.dpf", 2, "", {Seed("zeros", std::string(2 << 20, '\0'), 0)}},
  };
  for (const auto& seed : kSeeds) {
    std::vector<uint8_t> bytes;
    if (package_format::BuildPackage(seed.manifest, seed.files, &bytes) != PackageStatus::kOk) {
      std::fprintf(stderr, "cannot build %s\n", seed.file_name);
      return 1;
    }
    // The version field is little-endian at offset 0, so its low byte is enough to select 0 or 2.
    // The version 0 seed has an empty manifest, which puts its table right after the header, where
    // the reader expects it for that version.
    bytes[0] = static_cast<uint8_t>(seed.version);
    // Binary mode keeps the bytes free of newline translation.
    std::ofstream out(std::filesystem::path(argv[1]) / seed.file_name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since writing to an unopened stream marks it as failed.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", seed.file_name);
      return 1;
    }
  }
  return 0;
}

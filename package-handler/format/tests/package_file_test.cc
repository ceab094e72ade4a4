#include "package-handler/format/package_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "package-handler/format/tests/package_builder.h"

namespace package_format {
namespace {

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | bytes.at(offset + i);
  return v;
}

uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset) {
  return Get32(bytes, offset) | static_cast<uint64_t>(Get32(bytes, offset + 4)) << 32;
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

SourceFile File(std::string_view name, std::string content, uint32_t flags = 0) {
  SourceFile file;
  file.entry.Name = name;
  file.entry.Flags = flags;
  file.entry.FileVersionMS = 0x00050001;
  file.entry.FileVersionLS = 0x00020003;
  // Distinct halves, so a swapped dword or a swapped time shows.
  const uint64_t base = 0x01D0000000000000ULL + name.size() * 0x1000;
  file.entry.CreationTime = base + 0x11111111;
  file.entry.LastWriteTime = base + 0x22222222;
  file.entry.LastAccessTime = base + 0x33333333;
  file.content = std::move(content);
  return file;
}

std::vector<uint8_t> Build(std::string_view manifest, const std::vector<SourceFile>& files) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(BuildPackage(manifest, files, &bytes), PackageStatus::kOk);
  return bytes;
}

// Entry `i`'s content as ReadContent gives it, with the chunk rule checked.
std::string Content(PackageReader& reader, size_t i) {
  std::string content;
  EXPECT_EQ(reader.ReadContent(i,
                               [&](ByteSpan chunk) {
                                 EXPECT_GT(chunk.size, 0u);
                                 EXPECT_LE(chunk.size, kContentChunkSize);
                                 content.append(reinterpret_cast<const char*>(chunk.data), chunk.size);
                                 return true;
                               }),
            PackageStatus::kOk);
  return content;
}

// A package in memory, opened through a SpanSource.
PackageStatus OpenBytes(PackageReader& reader, SpanSource& source, const std::vector<uint8_t>& bytes) {
  source = SpanSource(AsBytes(bytes));
  return reader.Open(&source);
}

void ExpectSameFiles(PackageReader& reader, const std::vector<SourceFile>& files) {
  ASSERT_EQ(reader.entry_count(), files.size());
  EXPECT_TRUE(reader.all_entries_in_bounds());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const PackageEntry& got = reader.entry(i);
    const PackageEntry& want = files[i].entry;
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.FileSize, files[i].content.size());
    EXPECT_EQ(got.Flags & ~DPF_FLAG_STORED, want.Flags & ~DPF_FLAG_STORED);
    EXPECT_EQ(got.FileVersionMS, want.FileVersionMS);
    EXPECT_EQ(got.FileVersionLS, want.FileVersionLS);
    EXPECT_EQ(got.CreationTime, want.CreationTime);
    EXPECT_EQ(got.LastWriteTime, want.LastWriteTime);
    EXPECT_EQ(got.LastAccessTime, want.LastAccessTime);
    EXPECT_EQ(Content(reader, i), files[i].content);
  }
}

TEST(EntryNameTest, JoinsSubdirectoryAndFileName) {
  const struct {
    const char* source_path;
    const char* subdirectory;
    const char* name;
  } kCases[] = {
      {"c:\\src\\viewer.dll", "", "viewer.dll"},
      {"c:\\src\\bin\\viewer.dll", "bin", "bin\\viewer.dll"},
      {"c:\\src\\a\\b\\c.txt", "a\\b", "a\\b\\c.txt"},
      {"viewer.dll", "", "viewer.dll"},
      {"c:/src/viewer.dll", "", "c:/src/viewer.dll"},  // only a backslash separates
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EntryName(c.source_path, c.subdirectory), c.name) << c.source_path;
  }
}

TEST(PackageWriterTest, WritesTheExactLayout) {
  const std::string manifest = "[Install]\r\nPer-User=1\r\n";
  const std::vector<SourceFile> files = {
      File("empty.txt", "", DPF_FLAG_APPDIR),
      File("bin\\small.dll", Noise(255), DPF_FLAG_SYSTEMDIR | DPF_FLAG_SELFREGISTER),
      // A caller's storage bit is not taken over; other bits are copied.
      File("big.dat", Noise(256), DPF_FLAG_STORED | 0x100),
      File("sub\\dir\\text.txt", Text(5000)),
      File("tiny", "x"),
  };
  const std::vector<uint8_t> bytes = Build(manifest, files);

  const struct {
    uint32_t flags;
    bool stored;
  } kExpected[] = {
      {DPF_FLAG_APPDIR, false},
      {DPF_FLAG_SYSTEMDIR | DPF_FLAG_SELFREGISTER | DPF_FLAG_STORED, true},
      {0x100, false},
      {0, false},
      {DPF_FLAG_STORED, true},
  };

  ASSERT_GE(bytes.size(), 12 + manifest.size() + files.size() * 308);
  EXPECT_EQ(Get32(bytes, 0), 2u);
  EXPECT_EQ(Get32(bytes, 4), files.size() * 308);
  EXPECT_EQ(Get32(bytes, 8), manifest.size());
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 12 + manifest.size()), manifest);

  const size_t table = 12 + manifest.size();
  size_t data = table + files.size() * 308;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].entry.Name);
    const size_t e = table + i * 308;
    const std::string& content = files[i].content;
    const std::vector<uint8_t> packed =
        content.empty() ? std::vector<uint8_t>()
        : kExpected[i].stored ? std::vector<uint8_t>(content.begin(), content.end())
                              : ZlibCompress(content);
    EXPECT_EQ(Get32(bytes, e + 0), 1u);
    EXPECT_EQ(Get32(bytes, e + 4), packed.size());
    EXPECT_EQ(Get32(bytes, e + 8), content.size());
    EXPECT_EQ(Get32(bytes, e + 12), 0x00050001u);
    EXPECT_EQ(Get32(bytes, e + 16), 0x00020003u);
    EXPECT_EQ(Get32(bytes, e + 20), kExpected[i].flags);
    std::string name_field(260, '\0');
    std::memcpy(&name_field[0], files[i].entry.Name.data(), files[i].entry.Name.size());
    EXPECT_EQ(std::string(bytes.begin() + e + 24, bytes.begin() + e + 284), name_field);
    EXPECT_EQ(Get64(bytes, e + 284), files[i].entry.CreationTime);
    EXPECT_EQ(Get64(bytes, e + 292), files[i].entry.LastWriteTime);
    EXPECT_EQ(Get64(bytes, e + 300), files[i].entry.LastAccessTime);
    ASSERT_LE(data + packed.size(), bytes.size());
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), bytes.begin() + data));
    data += packed.size();
  }
  // Noise does not compress, and is packed compressed all the same.
  EXPECT_GT(Get32(bytes, table + 2 * 308 + 4), 256u);
  EXPECT_EQ(bytes.size(), data);
}

TEST(PackageWriterTest, EmptyListIsHeaderAndManifest) {
  const std::vector<uint8_t> bytes = Build("[Install]\r\n", {});
  EXPECT_EQ(bytes.size(), 12 + 11u);
  EXPECT_EQ(Get32(bytes, 4), 0u);
  PackageReader reader;
  SpanSource source;
  ASSERT_EQ(OpenBytes(reader, source, bytes), PackageStatus::kOk);
  EXPECT_EQ(reader.entry_count(), 0u);
  EXPECT_EQ(reader.manifest(), "[Install]\r\n");
}

TEST(PackageWriterTest, RefusesWhatDoesNotFit) {
  std::vector<uint8_t> out;
  VectorOutput output(&out);
  const std::string long_name(260, 'n');
  const std::string small = "data";
  const struct {
    const char* what;
    size_t manifest_size;
    size_t entry_count;
    std::string_view name;
    ByteSpan content;
    PackageStatus begin;
    PackageStatus add;
  } kCases[] = {
      {"longest manifest", 65000, 1, "a", AsBytes(small), PackageStatus::kOk, PackageStatus::kOk},
      {"manifest too long", 65001, 1, "a", AsBytes(small), PackageStatus::kCannotMap,
       PackageStatus::kCannotMap},
      {"longest name", 0, 1, std::string_view(long_name).substr(1), AsBytes(small),
       PackageStatus::kOk, PackageStatus::kOk},
      {"name too long", 0, 1, long_name, AsBytes(small), PackageStatus::kOk,
       PackageStatus::kCannotOpen},
      {"name holding a NUL", 0, 1, std::string_view("a\0b", 3), AsBytes(small),
       PackageStatus::kOk, PackageStatus::kCannotOpen},
      {"more entries than declared", 0, 0, "a", AsBytes(small), PackageStatus::kOk,
       PackageStatus::kCannotMap},
      // Checked before a byte of the content is read.
      {"package over 2 GiB", 0, 1, "a", {AsBytes(small).data, 0x80000000u}, PackageStatus::kOk,
       PackageStatus::kCannotMap},
      {"table over 2 GiB", 0, 0x7FFFFFFF / 308, "a", AsBytes(small), PackageStatus::kCannotMap,
       PackageStatus::kCannotMap},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    PackageWriter writer(&output);
    EXPECT_EQ(writer.Begin(std::string(c.manifest_size, 'm'), c.entry_count), c.begin);
    PackageEntry entry;
    entry.Name = c.name;
    EXPECT_EQ(writer.AddEntry(entry, c.content), c.add);
  }
}

TEST(PackageWriterTest, NeverWritesPastItsRoom) {
  const std::vector<SourceFile> files = {File("a", Noise(100)), File("b", Text(3000)),
                                         File("c", Noise(300))};
  const std::vector<uint8_t> full = Build("[m]", files);
  constexpr uint8_t kGuard = 0xA5;
  for (size_t capacity = 0; capacity <= full.size(); ++capacity) {
    SCOPED_TRACE(capacity);
    std::vector<uint8_t> out(full.size() + 64, kGuard);
    VectorOutput output(&out, capacity);
    PackageWriter writer(&output);
    PackageStatus status = writer.Begin("[m]", files.size());
    for (size_t i = 0; i < files.size() && status == PackageStatus::kOk; ++i) {
      status = writer.AddEntry(files[i].entry, AsBytes(files[i].content));
    }
    if (status == PackageStatus::kOk) status = writer.Finish();
    if (capacity < full.size()) {
      EXPECT_EQ(status, PackageStatus::kCannotMap);
      EXPECT_LE(writer.size(), capacity);
      for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << i;
    } else {
      EXPECT_EQ(status, PackageStatus::kOk);
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + writer.size()), full);
    }
  }
}

TEST(PackageWriterTest, PacksIncompressibleFilesWithinZlibsBound) {
  std::vector<SourceFile> files;
  for (size_t size : {0, 1, 255, 256, 257, 4096, 65536, 300000}) {
    files.push_back(File("f", Noise(size, static_cast<uint32_t>(size) + 1)));
  }
  const std::vector<uint8_t> bytes = Build("abc", files);
  PackageReader reader;
  SpanSource source;
  ASSERT_EQ(OpenBytes(reader, source, bytes), PackageStatus::kOk);
  for (size_t i = 0; i < files.size(); ++i) {
    const uLong size = static_cast<uLong>(files[i].content.size());
    EXPECT_LE(reader.entry(i).PackedSize, size < kMinCompressedSize ? size : compressBound(size)) << i;
  }
  ExpectSameFiles(reader, files);
}

TEST(PackageWriterTest, CompressesLikeOneCompressCall) {
  // Streams of several output chunks, from one reused deflate state.
  const std::vector<SourceFile> files = {File("a", Noise(700000, 7)), File("b", Text(3000000)),
                                         File("c", Text(256) + Noise(400000, 9))};
  const std::vector<uint8_t> bytes = Build("", files);
  size_t data = 12 + files.size() * 308;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> reference = ZlibCompress(files[i].content);
    ASSERT_EQ(Get32(bytes, 12 + i * 308 + 4), reference.size());
    ASSERT_LE(data + reference.size(), bytes.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), bytes.begin() + data));
    data += reference.size();
  }
  EXPECT_EQ(bytes.size(), data);
}

TEST(PackageWriterTest, FinishRefusesAnIncompletePackage) {
  std::vector<uint8_t> out;
  VectorOutput output(&out);
  PackageWriter writer(&output);
  EXPECT_EQ(writer.Finish(), PackageStatus::kCannotMap);
  ASSERT_EQ(writer.Begin(std::string(65001, 'm'), 0), PackageStatus::kCannotMap);
  EXPECT_EQ(writer.Finish(), PackageStatus::kCannotMap);
  ASSERT_EQ(writer.Begin("", 2), PackageStatus::kOk);
  PackageEntry entry;
  entry.Name = "a";
  ASSERT_EQ(writer.AddEntry(entry, AsBytes("x")), PackageStatus::kOk);
  EXPECT_EQ(writer.Finish(), PackageStatus::kCannotMap);
  ASSERT_EQ(writer.AddEntry(entry, AsBytes("y")), PackageStatus::kOk);
  EXPECT_EQ(writer.Finish(), PackageStatus::kOk);
}

TEST(PackageRoundTripTest, ReadsBackWhatWasWritten) {
  const struct {
    const char* what;
    std::string manifest;
    std::vector<SourceFile> files;
  } kCases[] = {
      {"manifest only", "[Install]\r\nReplaceType=3\r\n", {}},
      {"no manifest",
       "",
       {File("a.dll", Text(10000), DPF_FLAG_SELFREGISTER), File("b.txt", "hello")}},
      {"mixed tree",
       "[a.dll]\r\ndestdir=$APPDIR$\r\n",
       {File("a.dll", Noise(70000)), File("bin\\b.dll", Text(256)), File("bin\\c.txt", Text(255)),
        File("d", ""), File("e\\f\\g.ini", Text(1))}},
      // Order, not name, ties an entry to its data.
      {"same name twice", "", {File("x.txt", Text(400)), File("x.txt", Noise(40))}},
  };
  PackageReader reader;  // reused, as its buffers are
  SpanSource source;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = Build(c.manifest, c.files);
    ASSERT_EQ(OpenBytes(reader, source, bytes), PackageStatus::kOk);
    EXPECT_EQ(reader.version(), 2u);
    EXPECT_EQ(reader.manifest(), c.manifest);
    ExpectSameFiles(reader, c.files);
  }
}

const std::vector<SourceFile>& SampleFiles() {
  static const std::vector<SourceFile> files = {
      File("a.txt", Text(100)), File("sub\\b.txt", Text(3000), DPF_FLAG_APPDIR), File("c.txt", ""),
      File("d.bin", Noise(10))};
  return files;
}

TEST(PackageReaderTest, ReadsVersionZero) {
  std::vector<uint8_t> bytes = Build("", SampleFiles());
  Put32(bytes, 0, 0);
  Put32(bytes, 8, 0x1234);  // ignored: version 0 has no manifest
  PackageReader reader;
  SpanSource source;
  ASSERT_EQ(OpenBytes(reader, source, bytes), PackageStatus::kOk);
  EXPECT_EQ(reader.version(), 0u);
  EXPECT_EQ(reader.manifest(), "");
  ExpectSameFiles(reader, SampleFiles());
}

TEST(PackageReaderTest, SkipsTableRemainderAndTrailingBytes) {
  std::vector<uint8_t> bytes = Build("[m]", SampleFiles());
  const size_t data = 12 + 3 + SampleFiles().size() * 308;
  bytes.insert(bytes.begin() + data, {1, 2, 3, 4, 5});
  Put32(bytes, 4, Get32(bytes, 4) + 5);
  bytes.insert(bytes.end(), {9, 9, 9});
  PackageReader reader;
  SpanSource source;
  ASSERT_EQ(OpenBytes(reader, source, bytes), PackageStatus::kOk);
  ExpectSameFiles(reader, SampleFiles());
}

TEST(PackageReaderTest, RejectsOtherVersions) {
  std::vector<uint8_t> bytes = Build("[m]", SampleFiles());
  PackageReader reader;
  SpanSource source;
  for (uint32_t version : {1u, 3u, 7u, 0x200u, 0xFFFFFFFFu}) {
    Put32(bytes, 0, version);
    EXPECT_EQ(OpenBytes(reader, source, bytes), PackageStatus::kBadVersion) << version;
    EXPECT_EQ(reader.entry_count(), 0u);
  }
}

TEST(PackageReaderTest, RejectsEveryTruncation) {
  std::vector<uint8_t> v0 = Build("", SampleFiles());
  Put32(v0, 0, 0);
  const std::vector<uint8_t> packages[] = {Build("[Install]\r\n", SampleFiles()), v0};
  PackageReader reader;
  SpanSource source;
  for (const std::vector<uint8_t>& full : packages) {
    ASSERT_EQ(OpenBytes(reader, source, full), PackageStatus::kOk);
    const size_t table_end = 12 + reader.manifest().size() + SampleFiles().size() * 308;
    for (size_t size = 0; size < full.size(); ++size) {
      SCOPED_TRACE(size);
      // An exact-size copy, so that any read past the end is caught.
      const std::vector<uint8_t> cut(full.begin(), full.begin() + size);
      if (size < table_end) {
        ASSERT_EQ(OpenBytes(reader, source, cut), PackageStatus::kDamaged);
        ASSERT_EQ(reader.entry_count(), 0u);
        ASSERT_EQ(reader.manifest(), "");
      } else {
        // Listed, but the cut entry's data is refused.
        ASSERT_EQ(OpenBytes(reader, source, cut), PackageStatus::kOk);
        ASSERT_FALSE(reader.all_entries_in_bounds());
        size_t damaged = 0;
        for (size_t i = 0; i < reader.entry_count(); ++i) {
          if (reader.ReadContent(i, [](ByteSpan) { return true; }) == PackageStatus::kDamaged) {
            ++damaged;
          }
        }
        ASSERT_GE(damaged, 1u);
      }
    }
  }
}

// Where a damaged package is caught: at Open, by the bounds check of an
// entry, or while its content streams.
enum class CaughtBy { kOpen, kBounds, kContent };

TEST(PackageReaderTest, RejectsCorruptedFields) {
  const std::string manifest = "[m]";
  const std::vector<uint8_t> good = Build(manifest, SampleFiles());
  const size_t table = 12 + manifest.size();
  auto entry = [&](size_t i) { return table + i * 308; };
  const size_t b_packed = Get32(good, entry(1) + 4);
  const size_t b_data = table + 4 * 308 + 100;
  ASSERT_EQ(Get32(good, entry(0) + 4), 100u);

  using Mutation = std::function<void(std::vector<uint8_t>&)>;
  const struct {
    const char* what;
    CaughtBy caught_by;
    size_t index;  // the entry refused
    Mutation mutate;
  } kCases[] = {
      {"manifest past the end", CaughtBy::kOpen, 0, [&](auto& b) { Put32(b, 8, b.size() - 12 + 1); }},
      {"manifest size all ones", CaughtBy::kOpen, 0, [&](auto& b) { Put32(b, 8, 0xFFFFFFFF); }},
      {"table past the end", CaughtBy::kOpen, 0, [&](auto& b) { Put32(b, 4, b.size() - table + 1); }},
      {"table size all ones", CaughtBy::kOpen, 0, [&](auto& b) { Put32(b, 4, 0xFFFFFFFF); }},
      {"data one byte past the end", CaughtBy::kBounds, 3,
       [&](auto& b) { Put32(b, entry(3) + 4, Get32(b, entry(3) + 4) + 1); }},
      {"stored data one byte past the end", CaughtBy::kBounds, 3,
       [&](auto& b) {
         Put32(b, entry(3) + 4, Get32(b, entry(3) + 4) + 1);
         Put32(b, entry(3) + 8, Get32(b, entry(3) + 8) + 1);
       }},
      {"packed size all ones", CaughtBy::kBounds, 1, [&](auto& b) { Put32(b, entry(1) + 4, 0xFFFFFFFF); }},
      {"packed sizes that wrap in 32 bits", CaughtBy::kBounds, 1,
       [&](auto& b) {
         Put32(b, entry(0) + 4, 0x80000000);
         Put32(b, entry(1) + 4, 0x80000000);
       }},
      {"unterminated name", CaughtBy::kOpen, 0, [&](auto& b) { std::memset(&b[entry(1) + 24], 'x', 260); }},
      {"stored size differs from file size", CaughtBy::kBounds, 0, [&](auto& b) { Put32(b, entry(0) + 8, 99); }},
      {"empty entry claiming a size", CaughtBy::kBounds, 2, [&](auto& b) { Put32(b, entry(2) + 8, 1); }},
      {"inflates to more than the file size", CaughtBy::kContent, 1,
       [&](auto& b) { Put32(b, entry(1) + 8, 2999); }},
      {"inflates to less than the file size", CaughtBy::kContent, 1,
       [&](auto& b) { Put32(b, entry(1) + 8, 3001); }},
      {"file size beyond any inflation", CaughtBy::kBounds, 1,
       [&](auto& b) { Put32(b, entry(1) + 8, 0xFFFFFFFF); }},
      {"damaged deflate data", CaughtBy::kContent, 1, [&](auto& b) { b[b_data + b_packed / 2] ^= 0x40; }},
      {"damaged checksum", CaughtBy::kContent, 1, [&](auto& b) { b[b_data + b_packed - 1] ^= 0x01; }},
      {"damaged zlib header", CaughtBy::kContent, 1, [&](auto& b) { b[b_data] ^= 0x01; }},
      {"stream cut inside its entry", CaughtBy::kContent, 1,
       [&](auto& b) {
         Put32(b, entry(1) + 4, b_packed - 5);
         b.erase(b.begin() + b_data + b_packed - 5, b.begin() + b_data + b_packed);
       }},
      {"bytes after the stream inside its entry", CaughtBy::kContent, 1,
       [&](auto& b) {
         Put32(b, entry(1) + 4, b_packed + 1);
         b.insert(b.begin() + b_data + b_packed, 0);
       }},
      {"storage bit cleared", CaughtBy::kContent, 0, [&](auto& b) { Put32(b, entry(0) + 20, 0); }},
      {"storage bit set on a stream", CaughtBy::kBounds, 1,
       [&](auto& b) { Put32(b, entry(1) + 20, DPF_FLAG_APPDIR | DPF_FLAG_STORED); }},
  };
  PackageReader reader;
  SpanSource source;
  ASSERT_EQ(OpenBytes(reader, source, good), PackageStatus::kOk);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.mutate(bytes);
    const PackageStatus opened = OpenBytes(reader, source, bytes);
    if (c.caught_by == CaughtBy::kOpen) {
      EXPECT_EQ(opened, PackageStatus::kDamaged);
      EXPECT_EQ(reader.entry_count(), 0u);
      continue;
    }
    ASSERT_EQ(opened, PackageStatus::kOk);
    EXPECT_EQ(reader.entry_in_bounds(c.index), c.caught_by == CaughtBy::kContent);
    EXPECT_FALSE(reader.all_entries_in_bounds() && c.caught_by == CaughtBy::kBounds);
    uint64_t delivered = 0;
    EXPECT_EQ(reader.ReadContent(c.index,
                                 [&](ByteSpan chunk) {
                                   delivered += chunk.size;
                                   return true;
                                 }),
              PackageStatus::kDamaged);
    EXPECT_LE(delivered, reader.entry(c.index).FileSize);
  }
}

// A package laid out by hand, for what the writer never makes: stored
// entries of any size and streams that claim the most a stream can give.
struct RawEntry {
  uint32_t flags;
  uint32_t file_size;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> RawPackage(const std::vector<RawEntry>& entries) {
  std::vector<uint8_t> bytes(12 + entries.size() * 308);
  Put32(bytes, 0, 2);
  Put32(bytes, 4, static_cast<uint32_t>(entries.size() * 308));
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t e = 12 + i * 308;
    Put32(bytes, e, 1);
    Put32(bytes, e + 4, static_cast<uint32_t>(entries[i].data.size()));
    Put32(bytes, e + 8, entries[i].file_size);
    Put32(bytes, e + 20, entries[i].flags);
    bytes[e + 24] = static_cast<uint8_t>('a' + i);
    bytes.insert(bytes.end(), entries[i].data.begin(), entries[i].data.end());
  }
  return bytes;
}

// One zlib stream of `size` zero bytes, deflated in pieces.
std::vector<uint8_t> ZerosStream(uint64_t size) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
  const std::vector<uint8_t> zeros(1 << 20);
  std::vector<uint8_t> out(64 * 1024);
  std::vector<uint8_t> stream;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const uint64_t piece = std::min<uint64_t>(size, zeros.size());
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(piece);
    size -= piece;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, size == 0 ? Z_FINISH : Z_NO_FLUSH);
      stream.insert(stream.end(), out.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return stream;
}

// A source over bytes in memory that counts what is read and can fail.
class CountingSource final : public PackageSource {
 public:
  explicit CountingSource(const std::vector<uint8_t>& bytes) : span_(AsBytes(bytes)) {}
  uint64_t size() const override { return span_.size(); }
  bool Read(uint64_t offset, void* out, size_t size) override {
    if (fail) return false;
    bytes_read += size;
    largest_read = std::max(largest_read, size);
    return span_.Read(offset, out, size);
  }
  bool fail = false;
  uint64_t bytes_read = 0;
  size_t largest_read = 0;

 private:
  SpanSource span_;
};

TEST(PackageReaderTest, ListsAndStreamsHugeClaimsInSmallPieces) {
  constexpr uint32_t kZeros = 256u << 20;
  const std::vector<uint8_t> stream = ZerosStream(kZeros);
  ASSERT_LE(kZeros, stream.size() * 1032);
  const std::vector<uint8_t> bytes =
      RawPackage({{0, kZeros, stream}, {0, kZeros, stream}, {0, kZeros, stream}});
  CountingSource source(bytes);
  PackageReader reader;
  ASSERT_EQ(reader.Open(&source), PackageStatus::kOk);
  EXPECT_EQ(source.bytes_read, 12u + 3 * 308);  // no entry data
  ASSERT_TRUE(reader.all_entries_in_bounds());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    uint64_t total = 0;
    bool zeros = true;
    ASSERT_EQ(reader.ReadContent(i,
                                 [&](ByteSpan chunk) {
                                   EXPECT_LE(chunk.size, kContentChunkSize);
                                   zeros = zeros && chunk.data[0] == 0 &&
                                           std::memcmp(chunk.data, chunk.data + 1, chunk.size - 1) == 0;
                                   total += chunk.size;
                                   return true;
                                 }),
              PackageStatus::kOk);
    EXPECT_EQ(total, kZeros);
    EXPECT_TRUE(zeros);
  }
  EXPECT_LE(source.largest_read, 64u * 1024);
}

TEST(PackageReaderTest, DamagedStreamGivesOnlyWhatWasThere) {
  const std::string content = Text(1500000) + Noise(500000, 3);
  const std::vector<uint8_t> good = Build("", {File("big", content)});
  const size_t data = 12 + 308;
  const uint32_t packed = Get32(good, 12 + 4);
  using Mutation = std::function<void(std::vector<uint8_t>&)>;
  // A flipped bit inside stored deflate blocks gives wrong bytes until the
  // checksum; the other cases give only true bytes.
  const struct {
    const char* what;
    bool true_bytes;
    Mutation mutate;
  } kCases[] = {
      {"flipped byte in the middle", false, [&](auto& b) { b[data + packed / 2] ^= 0x20; }},
      {"flipped checksum", true, [&](auto& b) { b[data + packed - 2] ^= 0x01; }},
      {"file size short by a chunk and a bit", true,
       [&](auto& b) { Put32(b, 12 + 8, content.size() - 300000); }},
      {"file size one short", true, [&](auto& b) { Put32(b, 12 + 8, content.size() - 1); }},
      {"file size one over", true, [&](auto& b) { Put32(b, 12 + 8, content.size() + 1); }},
      {"stream cut in half", true,
       [&](auto& b) {
         Put32(b, 12 + 4, packed / 2);
         b.resize(data + packed / 2);
       }},
  };
  PackageReader reader;
  SpanSource source;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.mutate(bytes);
    ASSERT_EQ(OpenBytes(reader, source, bytes), PackageStatus::kOk);
    std::string delivered;
    EXPECT_EQ(reader.ReadContent(0,
                                 [&](ByteSpan chunk) {
                                   delivered.append(reinterpret_cast<const char*>(chunk.data), chunk.size);
                                   return true;
                                 }),
              PackageStatus::kDamaged);
    EXPECT_LE(delivered.size(), reader.entry(0).FileSize);
    if (c.true_bytes) EXPECT_TRUE(delivered == content.substr(0, delivered.size()));
  }
}

TEST(PackageReaderTest, StopsWhenTheSinkFails) {
  const std::vector<uint8_t> stored(3 * kContentChunkSize, 's');
  const std::vector<uint8_t> package = RawPackage(
      {{DPF_FLAG_STORED, static_cast<uint32_t>(stored.size()), stored},
       {0, static_cast<uint32_t>(3 * kContentChunkSize), ZerosStream(3 * kContentChunkSize)}});
  PackageReader reader;
  SpanSource source;
  ASSERT_EQ(OpenBytes(reader, source, package), PackageStatus::kOk);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    int calls = 0;
    EXPECT_EQ(reader.ReadContent(i, [&](ByteSpan) { return ++calls < 2; }), PackageStatus::kSinkFailed);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Content(reader, i).size(), 3 * kContentChunkSize);  // the reader stays usable
  }
}

TEST(PackageReaderTest, UnreadableDataIsDamage) {
  const std::vector<uint8_t> bytes = Build("", SampleFiles());
  CountingSource source(bytes);
  PackageReader reader;
  ASSERT_EQ(reader.Open(&source), PackageStatus::kOk);
  source.fail = true;
  for (size_t i : {0, 1, 3}) {
    EXPECT_EQ(reader.ReadContent(i, [](ByteSpan) { return true; }), PackageStatus::kDamaged) << i;
  }
  EXPECT_EQ(reader.Open(&source), PackageStatus::kDamaged);
  EXPECT_EQ(reader.entry_count(), 0u);
  EXPECT_EQ(reader.Open(nullptr), PackageStatus::kDamaged);
}

TEST(PackageReaderTest, KeepsWhatOpenReadWhenTheSourceChanges) {
  std::vector<uint8_t> bytes = Build("[m]", SampleFiles());
  PackageReader reader;
  SpanSource source;
  ASSERT_EQ(OpenBytes(reader, source, bytes), PackageStatus::kOk);
  // A server that rewrites the table and manifest once they were checked.
  std::fill(bytes.begin(), bytes.begin() + 12 + 3 + 4 * 308, static_cast<uint8_t>('.'));
  EXPECT_EQ(reader.manifest(), "[m]");
  EXPECT_EQ(reader.entry(1).Name, "sub\\b.txt");
  EXPECT_EQ(reader.entry(1).FileSize, 3000u);
  EXPECT_EQ(reader.entry(1).Flags, DPF_FLAG_APPDIR);
  EXPECT_EQ(Content(reader, 1), SampleFiles()[1].content);
}

}  // namespace
}  // namespace package_format

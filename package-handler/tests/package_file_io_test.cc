/*
 * Writes packages with WritePackageFile and reads them back with PackageFileReader and
 * ExtractEntry, all through real files in a temporary folder. One test compares a package with its
 * layout field by field: a 12-byte header, the manifest, a table of 308-byte entries, then the
 * packed data in entry order. Others damage a good package and expect a refusal, make a source or
 * the output fail and expect no package left, or vary the thread count and expect the same bytes.
 * Source times are set before a write whose stored times matter, since reading a file can move its
 * access time.
 */
#include "package-handler/package_file_io.h"

#include <zlib.h>

#include <string>
#include <vector>

#include "package-handler/format/parallel_packer.h"
#include "package-handler/format/tests/package_builder.h"
#include "package-handler/package_file_writer.h"
#include "package-handler/tests/package_test_support.h"
#include "testing/test_support.h"

namespace tarvik {
namespace {

using package_format::PackageStatus;
using package_tests::Content;
using package_tests::Load32;
using package_tests::Load64;
using testing_support::ReadFileText;
using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::TempDir;

// FILETIME values as single numbers, in units of 100 nanoseconds. The order is that of
// GetFileTime; a package entry stores the write time before the access time.
struct Times {
  uint64_t creation, access, write;
};

Times TimesOf(const std::string& path) {
  fw::UniqueHandle file = OpenForReading(path);
  FILETIME c, a, w;
  EXPECT_TRUE(::GetFileTime(file.get(), &c, &a, &w));
  // Joins the halves: a high part of 0x01D00000 and a low part of 0 give 0x01D0000000000000.
  auto v = [](const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
  return {v(c), v(a), v(w)};
}

// Gives `path` three distinct times so that their order in an entry shows.
void SetDistinctTimes(const std::string& path, uint64_t base) {
  // Share mode 0 means that the file must not be open anywhere else.
  fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  const FILETIME creation = {static_cast<DWORD>(base), static_cast<DWORD>(base >> 32)};
  // The access time lies 200 seconds after the creation time and the write time 100 seconds after
  // it, so a swap of two fields shows up as a wrong value.
  const FILETIME access = {static_cast<DWORD>(base + 2000000000), static_cast<DWORD>((base + 2000000000) >> 32)};
  const FILETIME write = {static_cast<DWORD>(base + 1000000000), static_cast<DWORD>((base + 1000000000) >> 32)};
  ASSERT_TRUE(::SetFileTime(file.get(), &creation, &access, &write));
}

class PackageFileIoTest : public ::testing::Test {
 protected:
  // Writes a package of `files` (source name, subdirectory, flags, content).
  HRESULT Write(const std::vector<PackageItem>& items, const std::string& manifest,
                std::vector<UINT>* errors = nullptr) {
    PackageWriteRequest request;
    request.output_path = output_;
    request.files = items;
    request.manifest = manifest;
    // Set even when the caller passes no vector; the id is then dropped.
    request.error = [errors](UINT id) { if (errors) errors->push_back(id); };
    return WritePackageFile(request);
  }

  TempDir dir_;
  // Must stay below dir_, since members are initialized in declaration order and this one uses it.
  std::string output_ = dir_.Join("out.dpf");
};

TEST_F(PackageFileIoTest, WritesTheExactLayout) {
  // The sizes 0, 255 and 256 meet the three ways of packing: no data at all, bytes stored as they
  // are, and a zlib stream.
  const std::string empty = dir_.WriteFile("empty.txt", "");
  const std::string small = dir_.WriteFile("small.txt", Content(255));
  const std::string large = dir_.WriteFile("tree\\bin\\large.dat", Content(256, 'k'));
  constexpr uint64_t kSmallTimes = 0x01D0000000000000ULL, kLargeTimes = 0x01D1000000000000ULL;
  SetDistinctTimes(small, kSmallTimes);
  SetDistinctTimes(large, kLargeTimes);
  const std::string manifest = "[Packaging]\r\noutputfilename=x\r\n";
  std::vector<size_t> progress;
  PackageWriteRequest request;
  request.output_path = output_;
  request.files = {{empty, "", 0}, {small, "", 0x05}, {large, "bin", 0x02}};
  request.manifest = manifest;
  // Called once per file in request order, with an index counted from 0 and the total.
  request.progress = [&progress](const PackageItem&, size_t i, size_t count) {
    EXPECT_EQ(count, 3u);
    progress.push_back(i);
  };
  ASSERT_TRUE(HrOk(WritePackageFile(request)));
  EXPECT_EQ(progress, (std::vector<size_t>{0, 1, 2}));

  const std::string bytes = ReadFileText(output_);
  EXPECT_EQ(Load32(bytes, 0), 2u);
  // The table's size in bytes, here 924, and not the number of entries.
  EXPECT_EQ(Load32(bytes, 4), 3u * 308);
  EXPECT_EQ(Load32(bytes, 8), manifest.size());
  EXPECT_EQ(bytes.substr(12, manifest.size()), manifest);
  const size_t table = 12 + manifest.size();
  const size_t data = table + 3 * 308;

  struct Expected {
    std::string name;
    uint32_t flags;
    uint32_t file_size;
    std::string source;
    uint64_t base;
  } expected[] = {
      {"empty.txt", 0, 0, empty, 0},
      {"small.txt", 0x05 | 0x10, 255, small, kSmallTimes},
      {"bin\\large.dat", 0x02, 256, large, kLargeTimes},
  };
  // Moves along the data area by each entry's packed size. An entry holds no offset that is
  // checked here, so its data is found by adding up the sizes before it.
  size_t offset = data;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    const size_t e = table + i * 308;
    EXPECT_EQ(Load32(bytes, e), 1u);
    const uint32_t packed = Load32(bytes, e + 4);
    EXPECT_EQ(Load32(bytes, e + 8), expected[i].file_size);
    EXPECT_EQ(Load32(bytes, e + 12), 0u);
    EXPECT_EQ(Load32(bytes, e + 16), 0u);
    // The writer adds 0x10 to the 0x05 asked for small.txt, whose data is stored unpacked. The
    // empty file and the compressed one keep the flags they were given.
    EXPECT_EQ(Load32(bytes, e + 20), expected[i].flags);
    EXPECT_EQ(std::string(bytes.c_str() + e + 24), expected[i].name);
    // The name field is 260 bytes, from 24 up to the times at 284. What the name leaves free must
    // be zero, or equal input would not give equal packages.
    EXPECT_EQ(bytes.substr(e + 24 + expected[i].name.size(), 260 - expected[i].name.size()),
              std::string(260 - expected[i].name.size(), '\0'));
    // Creation, last write, last access. Reading the sources moved their
    // access times, so the values set above are compared; Wine keeps no
    // creation time of its own (it reports the last write time).
    EXPECT_EQ(Load64(bytes, e + 284), TimesOf(expected[i].source).creation);
    // A base of 0 marks the empty file, whose times were not set. Its write time is compared with
    // the file itself, and its access time is left out.
    if (expected[i].base != 0) {
      EXPECT_EQ(Load64(bytes, e + 292), expected[i].base + 1000000000);
      EXPECT_EQ(Load64(bytes, e + 300), expected[i].base + 2000000000);
    } else {
      EXPECT_EQ(Load64(bytes, e + 292), TimesOf(expected[i].source).write);
    }

    const std::string source = ReadFileText(expected[i].source);
    if (i == 0) {
      EXPECT_EQ(packed, 0u);
    }
    if (i == 1) {
      EXPECT_EQ(packed, 255u);
      EXPECT_EQ(bytes.substr(offset, packed), source);
    }
    if (i == 2) {
      EXPECT_EQ(static_cast<uint8_t>(bytes[offset]), 0x78);  // one zlib stream
      std::string inflated(256, '\0');
      // In and out: the room in the buffer on entry, the inflated size on return.
      uLongf length = 256;
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &length,
                           reinterpret_cast<const Bytef*>(bytes.data() + offset), packed), Z_OK);
      EXPECT_EQ(inflated, source);
    }
    offset += packed;
  }
  // Nothing may follow the last entry's data.
  EXPECT_EQ(bytes.size(), offset);
}

TEST_F(PackageFileIoTest, ReadsBackAndExtractsWithTimes) {
  const std::string large = dir_.WriteFile("large.dat", Content(5000));
  const std::string small = dir_.WriteFile("small.txt", "tiny");
  constexpr uint64_t kTimes = 0x01D2000000000000ULL;
  SetDistinctTimes(large, kTimes);
  ASSERT_TRUE(HrOk(Write({{large, "", 0}, {small, "sub", 0}}, "")));

  PackageFileReader package;
  ASSERT_EQ(package.Open(output_), PackageStatus::kOk);
  const package_format::PackageReader& reader = package.reader();
  EXPECT_EQ(reader.version(), 2u);
  EXPECT_TRUE(reader.manifest().empty());
  ASSERT_EQ(reader.entry_count(), 2u);
  // The subdirectory and the file's own name are joined with a backslash; the source's folder is
  // not kept.
  EXPECT_EQ(reader.entry(1).Name, "sub\\small.txt");

  const std::string destination = dir_.Join("extracted.dat");
  fw::UniqueHandle file(::CreateFileA(destination.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, CREATE_ALWAYS, 0, nullptr));
  const ExtractResult result = ExtractEntry(file.get(), &package, 0);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.written, 5000u);
  // Closes the handle before the file is opened again below, which its share mode of 0 would
  // prevent.
  file.reset();
  const package_format::PackageEntry& entry = reader.entry(0);
  EXPECT_EQ(entry.LastWriteTime, kTimes + 1000000000);
  EXPECT_EQ(entry.LastAccessTime, kTimes + 2000000000);
  // Taken before the content is read on the next line, because that read may move the access time.
  const Times copy = TimesOf(destination);
  EXPECT_EQ(ReadFileText(destination), ReadFileText(large));
  // Compared with the entry and not with the base, as the creation time that was set may not have
  // been kept by the file system.
  EXPECT_EQ(copy.creation, entry.CreationTime);
  EXPECT_EQ(copy.write, entry.LastWriteTime);
  EXPECT_EQ(copy.access, entry.LastAccessTime);
}

// The codes a sink and a packager's caller see for the format's failures.
TEST(PackageStatusMessageTest, EachFailureHasTheCodeCallersSee) {
  const struct {
    PackageStatus status;
    UINT message;
  } cases[] = {
      {PackageStatus::kCannotCreate, 5001}, {PackageStatus::kCannotMap, 5002},
      {PackageStatus::kCannotOpen, 5003},   {PackageStatus::kBadVersion, 5007},
      {PackageStatus::kDamaged, 5014},      {PackageStatus::kOk, 0},
      {PackageStatus::kSinkFailed, 0},
  };
  // A message of 0 means that there is nothing to report. It covers kSinkFailed as well as
  // success.
  for (const auto& c : cases) {
    EXPECT_EQ(PackageStatusMessage(c.status), c.message) << static_cast<int>(c.status);
  }
}

TEST_F(PackageFileIoTest, RejectsEveryBrokenPackage) {
  const std::string large = dir_.WriteFile("large.dat", Content(3000));
  const std::string small = dir_.WriteFile("small.txt", "tiny");
  ASSERT_TRUE(HrOk(Write({{large, "", 0}, {small, "", 0}}, "[Install]\r\n")));
  const std::string good = ReadFileText(output_);
  // The 12-byte header and the 11 characters of "[Install]\r\n" put the table at 23.
  const size_t table = 12 + 11;
  const std::string path = dir_.Join("broken.dpf");
  // Reads the package whole as an install does: Open, the bounds of every
  // entry, then every entry's data.
  auto open = [&](const std::string& bytes) {
    dir_.WriteFile("broken.dpf", bytes);
    PackageFileReader package;
    const PackageStatus status = package.Open(path);
    if (status != PackageStatus::kOk) {
      // A failed Open must leave no entries behind that a caller could go on to read.
      EXPECT_EQ(package.reader().entry_count(), 0u);
      return status;
    }
    if (!package.reader().all_entries_in_bounds()) return PackageStatus::kDamaged;
    for (size_t i = 0; i < package.reader().entry_count(); ++i) {
      // The sink drops each chunk and returns true to go on, so a failure here comes from the
      // data.
      const PackageStatus content =
          package.reader().ReadContent(i, [](package_format::ByteSpan) { return true; });
      if (content != PackageStatus::kOk) return content;
    }
    return PackageStatus::kOk;
  };
  auto with32 = [&](size_t offset, uint32_t value) {
    std::string bytes = good;
    // Lowest byte first, the order in which Load32 reads: 2999 is 0x0BB7 and goes in as B7 0B 00
    // 00.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  // Every cut through the header, manifest, table and data area.
  for (const size_t cut : {size_t{0}, size_t{5}, size_t{11}, size_t{20}, table + 100,
                           table + 2 * 308 - 1, good.size() - 5, good.size() - 1}) {
    // Two cuts sit one byte short of a boundary: 11 for the header and 638 for the end of the
    // table. The last file is 4 stored bytes, so cutting 5 also reaches into the zlib stream,
    // while cutting 1 shortens the stored data alone.
    EXPECT_EQ(open(good.substr(0, cut)), PackageStatus::kDamaged) << cut;
  }
  std::string corrupted = good;
  // The data starts at 23 + 616 = 639. Byte 645 is past the stream's two-byte header, so the
  // damage comes to light only while inflating.
  corrupted[table + 2 * 308 + 6] ^= 0x55;  // inside the zlib stream
  EXPECT_EQ(open(corrupted), PackageStatus::kDamaged);
  // Added in 32 bits to the header's 12 and the table's 616, this size would wrap round to 612,
  // which lies within the file.
  EXPECT_EQ(open(with32(8, 0xFFFFFFF0)), PackageStatus::kDamaged);      // manifest size
  EXPECT_EQ(open(with32(table + 4, 0x7FFFFFFF)), PackageStatus::kDamaged);  // packed size
  // One less than the 3000 bytes the stream inflates to.
  EXPECT_EQ(open(with32(table + 8, 2999)), PackageStatus::kDamaged);   // file size
  EXPECT_EQ(open(with32(0, 1)), PackageStatus::kBadVersion);
  EXPECT_EQ(open(with32(0, 3)), PackageStatus::kBadVersion);

  PackageFileReader package;
  EXPECT_EQ(package.Open(dir_.Join("absent.dpf")), PackageStatus::kCannotOpen);
  // The same reader can be opened again after a failed Open.
  EXPECT_EQ(package.Open(output_), PackageStatus::kOk);
  // The untouched bytes pass the same steps, so the refusals above are due to the damage.
  EXPECT_EQ(open(good), PackageStatus::kOk);
}

TEST_F(PackageFileIoTest, ReportsFailuresAndLeavesNoPartialPackage) {
  const std::string small = dir_.WriteFile("small.txt", "tiny");
  std::vector<UINT> errors;
  output_ = dir_.Join("no such folder\\out.dpf");
  // The result carries the system's reason, while the callback gets the message id, here the one
  // for kCannotCreate.
  EXPECT_EQ(Write({{small, "", 0}}, "", &errors), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(errors, (std::vector<UINT>{5001}));

  errors.clear();
  output_ = dir_.Join("out.dpf");
  // The first source is fine and the second is missing, so the run fails after it has accepted
  // work. The output must be gone all the same.
  EXPECT_EQ(Write({{small, "", 0}, {dir_.Join("gone.txt"), "", 0}}, "", &errors),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(errors, (std::vector<UINT>{5003}));
  EXPECT_FALSE(FileExists(output_));

  errors.clear();
  EXPECT_EQ(Write({{small, "", 0}}, std::string(65001, 'm'), &errors),
            HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(errors, (std::vector<UINT>{5002}));

  errors.clear();
  // A package without files is valid. It ends after the header and the 9 characters of the
  // manifest, 21 bytes in all.
  ASSERT_TRUE(HrOk(Write({}, "[Install]", &errors)));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(ReadFileText(output_).size(), 12u + 9);
}

// Small and streamed, random and compressible files, around the stored limit.
std::vector<PackageItem> MixedTree(const TempDir& dir) {
  // Above the limit, which makes entries 2 and 4 the two large ones; the failure test below relies
  // on these positions.
  const size_t kLarge = package_format::kPackedBufferLimit + 12345;
  const std::string contents[] = {
      Content(3000),   "",          package_format::Noise(kLarge), Content(255),
      Content(kLarge), Content(256), package_format::Noise(70000),  "x"};
  std::vector<PackageItem> items;
  for (const std::string& content : contents) {
    const std::string name = "tree\\file" + std::to_string(items.size()) + ".dat";
    // Odd entries go to "sub" and even ones to the root. Both the name and this choice use the
    // size before the item is added, that is, its own index.
    items.push_back({dir.WriteFile(name, content), items.size() % 2 ? "sub" : "", 0});
  }
  return items;
}

TEST_F(PackageFileIoTest, SameBytesForEveryThreadCount) {
  const std::vector<PackageItem> items = MixedTree(dir_);
  PackageWriteRequest request;
  request.files = items;
  request.manifest = "[Packaging]\r\n";
  std::string first;
  // 0 is a valid thread count as well and has to give the same bytes. The run with one thread
  // comes first and sets the reference.
  for (const unsigned threads : {1u, 2u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    request.threads = threads;
    request.output_path = dir_.Join("out" + std::to_string(threads) + ".dpf");
    // Reading moves the access times; each run packs the same ones.
    for (const PackageItem& item : items) SetDistinctTimes(item.source_path, 0x01D3000000000000ULL);
    std::vector<size_t> progress;
    request.progress = [&progress](const PackageItem&, size_t i, size_t) { progress.push_back(i); };
    ASSERT_TRUE(HrOk(WritePackageFile(request)));
    // Reported in entry order even when several threads pack.
    EXPECT_EQ(progress, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    const std::string bytes = ReadFileText(request.output_path);
    if (first.empty()) first = bytes;
    // Compares with == inside EXPECT_TRUE, so a mismatch does not print two large packages.
    EXPECT_TRUE(bytes == first);
  }
  PackageFileReader package;
  // Reads the package of the last run, which stands for the others because their bytes were found
  // equal.
  ASSERT_EQ(package.Open(request.output_path), PackageStatus::kOk);
  ASSERT_EQ(package.reader().entry_count(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    std::string content;
    // Called once or more per entry with consecutive pieces, so the content has to be appended.
    ASSERT_EQ(package.reader().ReadContent(i, [&](package_format::ByteSpan chunk) {
      content.append(reinterpret_cast<const char*>(chunk.data), chunk.size);
      return true;
    }), PackageStatus::kOk);
    EXPECT_TRUE(content == ReadFileText(items[i].source_path)) << i;
  }
}

// A source that a worker cannot open, before, between or after the entries
// that stream, ends the run with the system's reason and leaves no package,
// whatever the thread count. (Wine does not fail reads in another handle's
// locked range, so failures mid-read are covered by the native tests.)
TEST_F(PackageFileIoTest, SourceFailingInAWorkerEndsTheRun) {
  const std::vector<PackageItem> items = MixedTree(dir_);
  // With entries 2 and 4 as the large ones, 0 comes before them, 3 between them and 7 after them.
  for (const size_t entry : {size_t{0}, size_t{3}, size_t{7}}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << entry << ", " << threads << " threads");
      // Share mode 0 makes any other open of this file fail with a sharing violation. The handle
      // has to live until the write returns, and closing it at the end of the pass frees the file
      // for the next one.
      const fw::UniqueHandle holder(::CreateFileA(items[entry].source_path.c_str(), GENERIC_READ,
                                                  0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(holder);
      PackageWriteRequest request;
      request.output_path = output_;
      request.files = items;
      request.threads = threads;
      std::vector<UINT> errors;
      request.error = [&errors](UINT id) { errors.push_back(id); };
      EXPECT_EQ(WritePackageFile(request), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
      // One message for the whole run, even with four threads at work.
      EXPECT_EQ(errors, (std::vector<UINT>{5003}));
      EXPECT_FALSE(FileExists(output_));
    }
  }
}

}  // namespace
}  // namespace tarvik

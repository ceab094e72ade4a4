/*
 * Packs lists of in-memory files with PackEntries and compares the result byte for byte with what
 * BuildPackage makes of the same list. MemoryInput serves the files as sources, can misstate their
 * sizes and can make chosen ones fail, while Pack runs one packing into a vector and checks the
 * progress calls on the way. The tests vary thread count, read size, size hints and failures. They
 * hold the packer to one rule: bytes, progress and the reported failure follow list order, not the
 * timing of the workers.
 */
#include "package-handler/format/parallel_packer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "package-handler/format/tests/package_builder.h"

namespace package_format {
namespace {

// The largest size_t, with two uses: given to FailAt it means the source does not open at all, and
// inside a Source it is a limit that the count of bytes read does not reach.
constexpr size_t kNever = static_cast<size_t>(-1);

// Sources in memory, read in pieces of `read_size` bytes; source
// `fail_entry` cannot be opened (`fail_after` kNever) or fails after
// `fail_after` bytes.
class MemoryInput final : public PackInput {
 public:
  // Keeps the pointer without copying the files, so the vector must outlive the input.
  MemoryInput(const std::vector<SourceFile>* files, size_t read_size)
      : files_(files), read_size_(read_size) {}

  // May be called for several entries, but they share one limit: the last `after` counts for all
  // of them. Call it before packing, because Open reads these members on the workers without a
  // lock.
  void FailAt(size_t entry, size_t after) {
    fail_entries_.push_back(entry);
    fail_after_ = after;
  }

  // What expected_size says; the true size unless set.
  std::function<uint64_t(size_t index)> size_hint;
  // Called as source `index` is opened, on its worker.
  std::function<void(size_t index)> opening;

  size_t entry_count() const override { return files_->size(); }

  // A hint may be far from the truth; Read goes by the real content, so only the packer's planning
  // sees the difference.
  uint64_t expected_size(size_t index) const override {
    return size_hint ? size_hint(index) : (*files_)[index].content.size();
  }

  // The hook runs before the failure check, so it also sees sources that then do not open. A
  // healthy entry gets kNever as its limit, even when other entries are set to fail.
  std::unique_ptr<PackSource> Open(size_t index, PackageEntry* entry) override {
    if (opening) opening(index);
    const bool fails = std::count(fail_entries_.begin(), fail_entries_.end(), index) != 0;
    if (fails && fail_after_ == kNever) return nullptr;
    const SourceFile& file = (*files_)[index];
    *entry = file.entry;
    // Cleared so that the packed bytes match the expected ones only if the packer calls Describe
    // and keeps what it sets.
    entry->FileVersionMS = 0;  // filled by Describe
    return std::make_unique<Source>(&file, read_size_, fails ? fail_after_ : kNever);
  }

 private:
  class Source final : public PackSource {
   public:
    Source(const SourceFile* file, size_t read_size, size_t fail_after)
        : file_(file), read_size_(read_size), fail_after_(fail_after) {}
    bool Read(uint8_t* out, size_t size, size_t* got) override {
      // Checked before the read, so the limit can be overshot. With a limit of 100 and a read that
      // delivers 65536 bytes, that read succeeds and the next one fails; a limit of 0 fails the
      // very first read.
      if (done_ >= fail_after_) return false;
      *got = std::min({size, read_size_, file_->content.size() - done_});
      std::copy_n(file_->content.data() + done_, *got, out);
      done_ += *got;
      // At the end of the content this is still true, with `*got` 0: the end is told from a
      // failure by the count.
      return true;
    }
    void Describe(ByteSpan head, PackageEntry* entry) override {
      // The head must hold the first kMinCompressedSize bytes, or the whole file if that is
      // shorter, however small the pieces were.
      EXPECT_GE(head.size, std::min(kMinCompressedSize, file_->content.size()));
      entry->FileVersionMS = file_->entry.FileVersionMS;
    }

   private:
    const SourceFile* file_;
    size_t read_size_;
    size_t fail_after_;
    size_t done_ = 0;
  };

  const std::vector<SourceFile>* files_;
  size_t read_size_;
  std::vector<size_t> fail_entries_;
  size_t fail_after_ = kNever;
};

// The fields depend on the index, so an entry written at the wrong place in the table changes the
// bytes. Flags repeat after eight entries: entry 9 gets 1, like entry 1.
SourceFile File(size_t index, std::string content) {
  SourceFile file;
  file.entry.Name = "bin\\file" + std::to_string(index) + ".dat";
  file.entry.Flags = static_cast<uint32_t>(index % 8);
  file.entry.FileVersionMS = 0x00010000 + static_cast<uint32_t>(index);
  file.entry.CreationTime = 0x01D0000000000000ULL + index;
  file.content = std::move(content);
  return file;
}

// Small and large (noise past two threads' budget, so it waits and
// streams), random and compressible, around the stored limit.
std::vector<SourceFile> MixedFiles() {
  const size_t kLarge = 2 * kPackedBufferLimit + kSourcePieceSize + 17;
  // The failure tests below name entries by their position here, such as 4 and 5 for the large
  // noise and 11 for the last one; keep them in step when this list changes.
  const std::vector<std::string> contents = {
      Text(3000),      "",     Noise(255, 2),     Text(256),         Noise(kLarge, 3),
      Noise(kLarge, 5), Text(kSourcePieceSize), Text(1), Text(kLarge * 2), Noise(3 << 20, 6),
      Noise(300, 4),   Text(123457)};
  std::vector<SourceFile> files;
  for (const std::string& content : contents) files.push_back(File(files.size(), content));
  return files;
}

// Runs one packing and returns its result. `bytes` is emptied first, so one vector can serve
// several runs; `capacity` limits how much the output takes.
PackResult Pack(PackInput* input, unsigned threads, std::vector<uint8_t>* bytes,
                uint64_t capacity = UINT64_MAX) {
  bytes->clear();
  VectorOutput output(bytes, capacity);
  PackOptions options;
  options.threads = threads;
  size_t next_progress = 0;
  // Progress must come as 0, 1, 2 and so on, without gaps or repeats, even when a later entry is
  // finished first.
  options.progress = [&](size_t index) { EXPECT_EQ(index, next_progress++); };
  const PackResult result = PackEntries("[Packaging]\r\n", input, &output, options);
  // A failed run may stop early, so the full count is demanded only on success.
  if (result.status == PackageStatus::kOk) EXPECT_EQ(next_progress, input->entry_count());
  return result;
}

// First checks the reference package itself against zlib, then demands the same bytes from each
// combination of threads and read size.
TEST(ParallelPackerTest, SameBytesAsTheWriterForEveryThreadCountAndReadSize) {
  const std::vector<SourceFile> files = MixedFiles();
  std::vector<uint8_t> expected;
  ASSERT_EQ(BuildPackage("[Packaging]\r\n", files, &expected), PackageStatus::kOk);

  // Every compressed entry is exactly compress()'s stream of the file.
  SpanSource source(AsBytes(expected));
  PackageReader reader;
  ASSERT_EQ(reader.Open(&source), PackageStatus::kOk);
  // The packed data starts after the fixed header, the 13 bytes of "[Packaging]\r\n" and one table
  // record per file.
  uint64_t offset = 12 + 13 + files.size() * kEntrySize;
  for (size_t i = 0; i < files.size(); ++i) {
    const PackageEntry& entry = reader.entry(i);
    // Shorter files are not compared here; their PackedSize still moves the offset on.
    if (files[i].content.size() >= kMinCompressedSize) {
      EXPECT_EQ(std::vector<uint8_t>(expected.begin() + offset,
                                     expected.begin() + offset + entry.PackedSize),
                ZlibCompress(files[i].content))
          << i;
    }
    offset += entry.PackedSize;
  }
  // The entries must fill the package to its last byte, with no gap and nothing after them.
  ASSERT_EQ(offset, expected.size());

  // Thread count 0 leaves the choice to the packer.
  for (const unsigned threads : {1u, 2u, 5u, 0u}) {
    for (const size_t read_size : {size_t{4093}, kSourcePieceSize}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, reads of " << read_size);
      MemoryInput input(&files, read_size);
      std::vector<uint8_t> bytes;
      ASSERT_EQ(Pack(&input, threads, &bytes).status, PackageStatus::kOk);
      EXPECT_TRUE(bytes == expected);
    }
  }
}

// The expected sizes may steer when an entry starts, but must not show in the package.
TEST(ParallelPackerTest, SameBytesWhateverTheExpectedSizes) {
  std::vector<SourceFile> files;
  for (size_t i = 0; i < 40; ++i) {
    // Spreads the sizes unevenly below 300000: entry 1 has 7919 bytes, entry 37 has 293003 and
    // entry 38 wraps round to 922.
    const size_t size = (i * 7919) % 300000;
    files.push_back(File(i, i % 3 ? Text(size) : Noise(size, static_cast<uint32_t>(i))));
  }
  // More than two threads' budget: started early on a small guess, it waits.
  files.push_back(File(files.size(), Noise(2 * kPackedBufferLimit + 17, 9)));
  std::vector<uint8_t> expected;
  ASSERT_EQ(BuildPackage("[Packaging]\r\n", files, &expected), PackageStatus::kOk);
  struct Case {
    const char* what;
    std::function<uint64_t(size_t)> hint;
  };
  // The hints are wrong in both directions: the first gives 0 even for the entry past the budget,
  // and the last gives 5 MiB for entry 0, which is empty.
  const Case cases[] = {
      {"none known", [](size_t) { return uint64_t{0}; }},
      {"every entry large", [](size_t) { return uint64_t{1} << 40; }},
      {"every entry 4 MiB", [](size_t) { return uint64_t{4} << 20; }},
      {"the first one large", [](size_t i) { return i == 0 ? uint64_t{5} << 20 : 0; }},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
      MemoryInput input(&files, 65536);
      input.size_hint = c.hint;
      std::vector<uint8_t> bytes;
      ASSERT_EQ(Pack(&input, threads, &bytes).status, PackageStatus::kOk);
      EXPECT_TRUE(bytes == expected);
    }
  }
}

// The entry at the end of the list that is large for the run is opened
// before the first: entry 0 waits for it, which it could not if entries
// started in list order.
TEST(ParallelPackerTest, TheLargestEntryStartsFirst) {
  std::vector<SourceFile> files;
  // These have 1000 to 1299 bytes, tiny beside the 5 MiB entry that follows them.
  for (size_t i = 0; i < 300; ++i) files.push_back(File(i, Text(1000 + i)));
  files.push_back(File(files.size(), Noise(5 << 20, 7)));
  const size_t largest = files.size() - 1;
  std::vector<uint8_t> expected;
  ASSERT_EQ(BuildPackage("[Packaging]\r\n", files, &expected), PackageStatus::kOk);
  for (const unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    std::condition_variable opened;
    bool largest_opened = false, waited_in_vain = false;
    MemoryInput input(&files, kSourcePieceSize);
    input.opening = [&](size_t index) {
      // The hook runs on several workers at once, so the flags are guarded by the mutex.
      std::unique_lock<std::mutex> lock(mutex);
      if (index == largest) {
        largest_opened = true;
        opened.notify_all();
      } else if (index == 0) {
        // The predicate also covers the case where the largest entry was opened before this wait
        // began. The time limit turns a wrong start order into a failed check instead of a hang.
        waited_in_vain = !opened.wait_for(lock, std::chrono::seconds(10), [&] { return largest_opened; });
      }
    };
    std::vector<uint8_t> bytes;
    ASSERT_EQ(Pack(&input, threads, &bytes).status, PackageStatus::kOk);
    EXPECT_FALSE(waited_in_vain);
    EXPECT_TRUE(bytes == expected);
  }
}

TEST(ParallelPackerTest, EmptyListAndMoreThreadsThanEntries) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{3}}) {
    std::vector<SourceFile> files;
    // Entry 0 is empty, so a count of 1 packs a single file without content; a count of 3 gives 0,
    // 1000 and 2000 bytes.
    for (size_t i = 0; i < count; ++i) files.push_back(File(i, Text(1000 * i)));
    std::vector<uint8_t> expected;
    ASSERT_EQ(BuildPackage("[Packaging]\r\n", files, &expected), PackageStatus::kOk);
    MemoryInput input(&files, kSourcePieceSize);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(Pack(&input, 8, &bytes).status, PackageStatus::kOk);
    EXPECT_TRUE(bytes == expected) << count;
  }
}

// When several sources fail, the lowest index must be reported, whichever worker meets its failure
// first.
TEST(ParallelPackerTest, TheFirstFailingSourceInListOrderEndsTheRun) {
  struct Case {
    std::vector<size_t> failing;
    size_t fail_after;
    size_t reported;
  };
  const Case cases[] = {
      {{3}, kNever, 3},                       // cannot open
      {{0}, kNever, 0},                       // the first entry
      {{5}, 0, 5},                            // first read fails
      {{5}, kPackedBufferLimit + 4096, 5},    // mid-stream of a large entry
      {{9, 4}, kSourcePieceSize * 2, 4},      // a later failure found first
      {{11}, 100, 11},                        // the last entry
  };
  const std::vector<SourceFile> files = MixedFiles();
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 3u, 16u}) {
      SCOPED_TRACE(testing::Message() << "entry " << c.reported << ", " << threads << " threads");
      MemoryInput input(&files, 65536);
      for (const size_t entry : c.failing) input.FailAt(entry, c.fail_after);
      std::vector<uint8_t> bytes;
      const PackResult result = Pack(&input, threads, &bytes);
      // A source that does not open and one that fails while being read give the same status.
      EXPECT_EQ(result.status, PackageStatus::kCannotOpen);
      EXPECT_EQ(result.failed_entry, c.reported);
    }
  }
}

// Failures that do not come from reading a source must also end the run, with one thread and with
// several.
TEST(ParallelPackerTest, OutputAndNameFailuresStopTheWorkers) {
  const std::vector<SourceFile> files = MixedFiles();
  std::vector<uint8_t> full;
  ASSERT_EQ(BuildPackage("[Packaging]\r\n", files, &full), PackageStatus::kOk);
  std::vector<SourceFile> long_name = files;
  // A name as long as the whole field must be refused, and the result must name this entry.
  long_name[6].entry.Name.assign(kNameFieldSize, 'n');
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<uint8_t> bytes;
    // The output runs full near the start, halfway, and one byte before the end.
    for (const uint64_t capacity : {uint64_t{100}, uint64_t{full.size() / 2}, uint64_t{full.size() - 1}}) {
      MemoryInput input(&files, kSourcePieceSize);
      const PackResult result = Pack(&input, threads, &bytes, capacity);
      EXPECT_EQ(result.status, PackageStatus::kCannotMap) << capacity;
      // A full output is no entry's fault, so no index is reported.
      EXPECT_EQ(result.failed_entry, PackResult::kNoEntry);
    }
    MemoryInput input(&long_name, kSourcePieceSize);
    const PackResult result = Pack(&input, threads, &bytes);
    EXPECT_EQ(result.status, PackageStatus::kCannotOpen);
    EXPECT_EQ(result.failed_entry, 6u);
  }
}

// 0 must resolve to at least one thread, ordinary counts stay as they are, and 1000 is cut to the
// maximum.
TEST(ParallelPackerTest, ThreadCounts) {
  EXPECT_GE(EffectivePackThreads(0), 1u);
  EXPECT_EQ(EffectivePackThreads(1), 1u);
  EXPECT_EQ(EffectivePackThreads(7), 7u);
  EXPECT_EQ(EffectivePackThreads(1000), kMaxPackThreads);
}

}  // namespace
}  // namespace package_format

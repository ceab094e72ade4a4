// Writes and reads packages of a mixed tree (many small files, a few large
// ones) and does the same zlib work on the same files without the package
// layer: compress/uncompress for files of 256 bytes or more, a copy for the
// smaller ones, which packages store. Prints MB/s of source bytes for each
// and the ratios package / zlib; exits 1 when a ratio is below 0.9.
// The packaging pipeline packs the same tree from memory on 1 thread
// (against zlib, goal 0.9) and on N threads (argument, default one per
// core; goal 0.75 x N of zlib on one thread).
// Then writes a package of three 640 MiB entries of zeros to a temporary
// file and prints the peak memory of writing, listing and streaming it, and
// of the pipeline packing generated noise (one 300 MiB file; eight of 64
// MiB), each measured in a process of its own.
//   package_format_bench [threads]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "package-handler/format/package_file.h"
#include "package-handler/format/parallel_packer.h"
#include "package-handler/format/tests/package_builder.h"

namespace {

using package_format::ByteSpan;
using package_format::PackageOutput;
using package_format::PackageSource;
using package_format::PackageEntry;
using package_format::PackageReader;
using package_format::PackageStatus;
using package_format::PackageWriter;
using package_format::SpanSource;
using package_format::VectorOutput;

constexpr int kRounds = 5;
constexpr double kMinRatio = 0.9;
constexpr double kMinThreadRatio = 0.75;  // of N x zlib on one thread

class Random {
 public:
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 11);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// Text of random words: compresses about as well as source and documents.
std::string Words(Random& random, size_t size) {
  static const char* const kWords[] = {
      "package", "entry", "module", "registry", "viewer", "install", "the", "of", "and",
      "directory", "version", "component", "0x0040", "{", "}", ";", "return", "if", "\r\n"};
  std::string s;
  s.reserve(size + 16);
  while (s.size() < size) {
    s += kWords[random.Below(sizeof(kWords) / sizeof(kWords[0]))];
    s += ' ';
  }
  s.resize(size);
  return s;
}

// Machine code-like bytes: short repeats in noise.
std::string Binary(Random& random, size_t size) {
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    if (random.Below(4) == 0 && s.size() > 64) {
      const size_t from = s.size() - 1 - random.Below(64);
      for (size_t n = 4 + random.Below(12); n > 0; --n) s += s[from + n % 8];
    } else {
      s += static_cast<char>(random.Next());
    }
  }
  s.resize(size);
  return s;
}

std::string Noise(Random& random, size_t size) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random.Next());
  return s;
}

struct Tree {
  std::vector<std::string> names;
  std::vector<std::string> contents;
  size_t total = 0;
};

Tree MakeTree() {
  Random random;
  Tree tree;
  auto add = [&tree](std::string name, std::string content) {
    tree.total += content.size();
    tree.names.push_back(std::move(name));
    tree.contents.push_back(std::move(content));
  };
  for (int i = 0; i < 4000; ++i) {
    const size_t size = 8u << random.Below(10);  // 8 bytes to 4 KiB
    std::string content = random.Below(3) == 0 ? Binary(random, size + random.Below(size))
                                               : Words(random, size + random.Below(size));
    add("dir" + std::to_string(i % 40) + "\\file" + std::to_string(i) + ".txt",
        std::move(content));
  }
  add("bin\\viewer.dll", Binary(random, 6 << 20));
  add("bin\\engine.dll", Binary(random, 4 << 20));
  add("doc\\manual.txt", Words(random, 5 << 20));
  add("doc\\notes.txt", Words(random, 2 << 20));
  add("data\\media.bin", Noise(random, 3 << 20));
  return tree;
}

ByteSpan Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Runs `run` once and keeps the shortest time in seconds in `best`.
void Time(const std::function<void()>& run, double* best) {
  const auto start = std::chrono::steady_clock::now();
  run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *best = std::min(*best, seconds);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(2);
}

// A package file read and written at offsets.
class File final : public PackageSource, public PackageOutput {
 public:
  explicit File(int fd) : fd_(fd) {}
  uint64_t size() const override {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
  }
  bool Read(uint64_t offset, void* out, size_t size) override {
    return ::pread(fd_, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  }
  bool Write(uint64_t offset, ByteSpan bytes) override {
    return ::pwrite(fd_, bytes.data, bytes.size, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(bytes.size);
  }

 private:
  int fd_;
};

// The tree's files, read from memory in pieces as files would be.
class TreeInput final : public package_format::PackInput {
 public:
  TreeInput(const Tree* tree, const std::vector<PackageEntry>* entries)
      : tree_(tree), entries_(entries) {}
  size_t entry_count() const override { return tree_->contents.size(); }
  uint64_t expected_size(size_t index) const override { return tree_->contents[index].size(); }
  std::unique_ptr<package_format::PackSource> Open(size_t index, PackageEntry* entry) override {
    *entry = (*entries_)[index];
    return std::make_unique<Source>(Bytes(tree_->contents[index]));
  }

 private:
  class Source final : public package_format::PackSource {
   public:
    explicit Source(ByteSpan bytes) : bytes_(bytes) {}
    bool Read(uint8_t* out, size_t size, size_t* got) override {
      *got = std::min(size, bytes_.size - done_);
      std::memcpy(out, bytes_.data + done_, *got);
      done_ += *got;
      return true;
    }
    void Describe(ByteSpan, PackageEntry*) override {}

   private:
    ByteSpan bytes_;
    size_t done_ = 0;
  };

  const Tree* tree_;
  const std::vector<PackageEntry>* entries_;
};

// `count` files of `size` bytes of noise, made while they are read, so that
// only the pipeline holds memory.
class NoiseInput final : public package_format::PackInput {
 public:
  NoiseInput(size_t count, uint64_t size) : count_(count), size_(size) {}
  size_t entry_count() const override { return count_; }
  uint64_t expected_size(size_t) const override { return size_; }
  std::unique_ptr<package_format::PackSource> Open(size_t index, PackageEntry* entry) override {
    entry->Name = "noise" + std::to_string(index) + ".bin";
    return std::make_unique<Source>(size_);
  }

 private:
  class Source final : public package_format::PackSource {
   public:
    explicit Source(uint64_t size) : left_(size) {}
    bool Read(uint8_t* out, size_t size, size_t* got) override {
      *got = static_cast<size_t>(std::min<uint64_t>(size, left_));
      for (size_t i = 0; i < *got; ++i) out[i] = static_cast<uint8_t>(random_.Next());
      left_ -= *got;
      return true;
    }
    void Describe(ByteSpan, PackageEntry*) override {}

   private:
    uint64_t left_;
    Random random_;
  };

  size_t count_;
  uint64_t size_;
};

constexpr int kHugeEntries = 3;
constexpr size_t kHugeEntrySize = size_t{640} << 20;

// Runs `phase` in a child process and prints its peak resident memory and,
// given the megabytes it handles, its speed.
void Measure(const char* what, const std::function<void()>& phase, double source_mb) {
  std::fflush(nullptr);  // nothing printed twice
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) Fail("fork failed");
  if (child == 0) {
    phase();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  struct rusage usage = {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(what);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-28s peak memory %7.1f MB", what, usage.ru_maxrss / 1024.0);
  if (source_mb > 0) std::printf(", %8.1f MB/s", source_mb / seconds);
  std::printf("\n");
}

void MeasureHugePackage() {
  char path[] = "/tmp/package_format_bench_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) Fail("no temporary file");
  File file(fd);
  const double entry_mb = kHugeEntrySize / 1e6;

  Measure("idle process", [] {}, 0);
  Measure("write (one entry in memory)", [&] {
    const std::vector<uint8_t> zeros(kHugeEntrySize);
    PackageWriter writer(&file);
    if (writer.Begin("", kHugeEntries) != PackageStatus::kOk) Fail("Begin failed");
    for (int i = 0; i < kHugeEntries; ++i) {
      PackageEntry entry;
      entry.Name = "zeros" + std::to_string(i) + ".bin";
      if (writer.AddEntry(entry, {zeros.data(), zeros.size()}) != PackageStatus::kOk) Fail("AddEntry failed");
    }
    if (writer.Finish() != PackageStatus::kOk) Fail("Finish failed");
  }, kHugeEntries * entry_mb);
  std::printf("huge package: %d entries of 640 MiB zeros in %.2f MB\n", kHugeEntries, file.size() / 1e6);

  PackageReader reader;
  Measure("list", [&] {
    if (reader.Open(&file) != PackageStatus::kOk || reader.entry_count() != kHugeEntries) Fail("list failed");
  }, 0);
  Measure("stream all entries", [&] {
    if (reader.Open(&file) != PackageStatus::kOk) Fail("Open failed");
    for (size_t i = 0; i < reader.entry_count(); ++i) {
      uint64_t total = 0;
      const PackageStatus status = reader.ReadContent(i, [&total](ByteSpan chunk) {
        total += chunk.size;
        return chunk.data[chunk.size - 1] == 0;
      });
      if (status != PackageStatus::kOk || total != kHugeEntrySize) Fail("stream failed");
    }
  }, kHugeEntries * entry_mb);
  ::close(fd);
  ::unlink(path);
}

void MeasurePipelineMemory(unsigned threads) {
  char path[] = "/tmp/package_format_bench_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) Fail("no temporary file");
  File file(fd);
  struct Shape {
    const char* what;
    size_t count;
    uint64_t size;
  } const shapes[] = {{"pipeline, one 300 MiB file", 1, uint64_t{300} << 20},
                      {"pipeline, 8 files of 64 MiB", 8, uint64_t{64} << 20}};
  for (const Shape& shape : shapes) {
    for (const unsigned n : {1u, threads}) {
      const std::string what = std::string(shape.what) + ", " + std::to_string(n) + " thr";
      Measure(what.c_str(), [&] {
        NoiseInput input(shape.count, shape.size);
        package_format::PackOptions options;
        options.threads = n;
        if (package_format::PackEntries("", &input, &file, options).status != PackageStatus::kOk) {
          Fail("pipeline failed");
        }
      }, shape.count * shape.size / 1e6);
    }
  }
  ::close(fd);
  ::unlink(path);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads =
      package_format::EffectivePackThreads(argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 0);
  // First, while this process is small: its children start with its pages.
  MeasureHugePackage();
  MeasurePipelineMemory(threads);

  const Tree tree = MakeTree();
  const size_t count = tree.contents.size();
  const std::string manifest = "[Install]\r\nReplaceType=3\r\n";

  std::vector<uint64_t> sizes;
  std::vector<size_t> offsets;  // of each file in the flat destination
  size_t zlib_room = 0;
  for (const std::string& content : tree.contents) {
    offsets.push_back(sizes.empty() ? 0 : offsets.back() + sizes.back());
    sizes.push_back(content.size());
    zlib_room += compressBound(content.size());
  }
  std::vector<PackageEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    entries[i].Name = tree.names[i];
    entries[i].LastWriteTime = 0x01D9000000000000ULL + i;
  }

  std::vector<uint8_t> package;
  uint64_t package_size = 0;
  std::vector<uint8_t> zlib_out(zlib_room);
  std::vector<size_t> zlib_sizes(count);
  std::vector<uint8_t> restored(tree.total);
  PackageReader reader;

  auto package_write = [&] {
    VectorOutput output(&package);
    PackageWriter writer(&output);
    if (writer.Begin(manifest, count) != PackageStatus::kOk) Fail("Begin failed");
    for (size_t i = 0; i < count; ++i) {
      if (writer.AddEntry(entries[i], Bytes(tree.contents[i])) != PackageStatus::kOk) {
        Fail("AddEntry failed");
      }
    }
    if (writer.Finish() != PackageStatus::kOk) Fail("Finish failed");
    package_size = writer.size();
  };
  std::vector<uint8_t> pipeline_package;
  auto pipeline_write = [&](unsigned n) {
    VectorOutput output(&pipeline_package);
    TreeInput input(&tree, &entries);
    package_format::PackOptions options;
    options.threads = n;
    if (package_format::PackEntries(manifest, &input, &output, options).status !=
        PackageStatus::kOk) {
      Fail("pipeline failed");
    }
  };
  auto zlib_compress = [&] {
    uint8_t* out = zlib_out.data();
    for (size_t i = 0; i < count; ++i) {
      const std::string& content = tree.contents[i];
      uLongf size = compressBound(content.size());
      if (content.size() >= package_format::kMinCompressedSize) {
        if (compress(out, &size, Bytes(content).data, content.size()) != Z_OK) Fail("compress");
      } else {
        size = content.size();
        std::memcpy(out, content.data(), size);
      }
      zlib_sizes[i] = size;
      out += size;
    }
  };
  auto package_read = [&] {
    SpanSource source({package.data(), static_cast<size_t>(package_size)});
    if (reader.Open(&source) != PackageStatus::kOk) Fail("Open failed");
    for (size_t i = 0; i < count; ++i) {
      uint8_t* out = &restored[offsets[i]];
      const PackageStatus status = reader.ReadContent(i, [&out](ByteSpan chunk) {
        std::memcpy(out, chunk.data, chunk.size);
        out += chunk.size;
        return true;
      });
      if (status != PackageStatus::kOk) Fail("ReadContent failed");
    }
  };
  auto zlib_uncompress = [&] {
    const uint8_t* in = zlib_out.data();
    for (size_t i = 0; i < count; ++i) {
      if (sizes[i] >= package_format::kMinCompressedSize) {
        uLongf size = sizes[i];
        if (uncompress(&restored[offsets[i]], &size, in, zlib_sizes[i]) != Z_OK ||
            size != sizes[i]) {
          Fail("uncompress");
        }
      } else if (sizes[i] != 0) {
        std::memcpy(&restored[offsets[i]], in, sizes[i]);
      }
      in += zlib_sizes[i];
    }
  };
  auto check_restored = [&](const char* who) {
    for (size_t i = 0; i < count; ++i) {
      if (std::memcmp(&restored[offsets[i]], tree.contents[i].data(), sizes[i]) != 0) Fail(who);
    }
  };

  double write = 1e30, compress_time = 1e30, read = 1e30, uncompress_time = 1e30;
  double pipeline_one = 1e30, pipeline_many = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    Time(package_write, &write);
    Time(zlib_compress, &compress_time);
    Time([&] { pipeline_write(1); }, &pipeline_one);
    if (pipeline_package != package) Fail("pipeline on 1 thread gave other bytes");
    Time([&] { pipeline_write(threads); }, &pipeline_many);
    if (pipeline_package != package) Fail("pipeline on N threads gave other bytes");
    std::memset(restored.data(), 0, restored.size());
    Time(package_read, &read);
    check_restored("package read gave other bytes");
    std::memset(restored.data(), 0, restored.size());
    Time(zlib_uncompress, &uncompress_time);
    check_restored("zlib gave other bytes");
  }

  const double mb = tree.total / 1e6;
  const double write_ratio = compress_time / write;
  const double read_ratio = uncompress_time / read;
  std::printf("mixed tree: %zu files, %.1f MB; package %.1f MB (best of %d rounds)\n", count, mb,
              package_size / 1e6, kRounds);
  std::printf("package write    %8.1f MB/s\n", mb / write);
  std::printf("zlib compress    %8.1f MB/s\n", mb / compress_time);
  std::printf("package read     %8.1f MB/s\n", mb / read);
  std::printf("zlib uncompress  %8.1f MB/s\n", mb / uncompress_time);
  const double pipeline_ratio = compress_time / pipeline_one;
  const double threads_ratio = compress_time / pipeline_many / threads;
  std::printf("pipeline 1 thr   %8.1f MB/s\n", mb / pipeline_one);
  std::printf("pipeline %u thr  %8.1f MB/s\n", threads, mb / pipeline_many);
  std::printf("write ratio      %8.3f\n", write_ratio);
  std::printf("read ratio       %8.3f\n", read_ratio);
  std::printf("pipeline 1 ratio %8.3f (goal %.2f)\n", pipeline_ratio, kMinRatio);
  std::printf("pipeline N ratio %8.3f per thread (goal %.2f)\n", threads_ratio, kMinThreadRatio);
  return write_ratio >= kMinRatio && read_ratio >= kMinRatio && pipeline_ratio >= kMinRatio &&
                 threads_ratio >= kMinThreadRatio
             ? 0
             : 1;
}

/*
 * Builds a repeatable tree of text-like and random files, and lists and deletes folder trees
 * through the Win32 ANSI calls. One generator with a fixed seed decides sizes, content kinds,
 * folders and bytes in turn, so adding, dropping or moving a single draw changes everything
 * generated after it. Each file is assembled in one reused buffer, then written whole once its
 * parent folders exist. Listing and removal both walk the tree depth first.
 */
#include "package-handler/bench/bench_product.h"

namespace package_bench {
namespace {

// xorshift64*: the same product on every run.
class Random {
 public:
  // The seed must not be 0: the shifts and xors would keep the state at 0 and every draw would be
  // 0.
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // Both ends are included: Between(3, 12) is 3 + Next() % 10, so 3 to 12.
  uint64_t Between(uint64_t low, uint64_t high) { return low + Next() % (high - low + 1); }

 private:
  uint64_t state_;
};

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// Lines of words from a small vocabulary: compresses like source text.
void FillText(Random* random, char* bytes, size_t size) {
  static const char* const kWords[] = {
      "package", "install", "registry", "value", "section", "manifest", "return", "error",
      "handle",  "window",  "thread",   "const", "string",  "static",   "struct", "file",
      "folder",  "version", "update",   "check", "result",  "buffer",   "size",   "offset"};
  size_t at = 0;
  while (at < size) {
    const int words = static_cast<int>(random->Between(3, 12));
    // The bound is tested before each byte, so the text ends exactly at `size`, even in the middle
    // of a word, and no terminator is added.
    for (int w = 0; w < words && at < size; ++w) {
      const char* word = kWords[random->Next() % (sizeof(kWords) / sizeof(kWords[0]))];
      for (const char* c = word; *c && at < size; ++c) bytes[at++] = *c;
      if (at < size) bytes[at++] = ' ';
    }
    if (at < size) bytes[at++] = '\n';
  }
}

// Each draw gives eight bytes, lowest first; a size of 10 takes two draws and drops six bytes of
// the second.
void FillRandom(Random* random, char* bytes, size_t size) {
  size_t at = 0;
  while (at < size) {
    const uint64_t value = random->Next();
    for (int i = 0; i < 8 && at < size; ++i) bytes[at++] = static_cast<char>(value >> (8 * i));
  }
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  MakeFoldersOf(path);
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure. The length passed is a DWORD, so content of 4 GiB or more
  // cannot match the full size and also returns false.
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) && written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

void ListInto(const std::string& root, const std::string& relative,
              std::vector<ListedFile>* files) {
  const std::string base = relative.empty() ? root : root + "\\" + relative;
  WIN32_FIND_DATAA found;
  const HANDLE find = ::FindFirstFileA((base + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    // Following "." would list the same folder again without end.
    if (name == "." || name == "..") continue;
    // `relative` is empty only at the root, which keeps a leading backslash out of the children's
    // relative paths.
    const std::string child = relative.empty() ? name : relative + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListInto(root, child, files);
    } else {
      // The high half is widened before the shift; high 1 and low 0 give 4 GiB.
      files->push_back({base + "\\" + name, child,
                        static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow});
    }
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
}

}  // namespace

bool GenerateProduct(const std::string& root, const ProductShape& shape) {
  Random random(0x5EED0F7A9B1CULL);
  std::string bytes;
  // Half text, half random, so both compression paths are timed.
  const auto write_big = [&](const std::string& path, uint64_t size) {
    bytes.resize(static_cast<size_t>(size));
    // An odd size gives the extra byte to the random half: 5 bytes are 2 of text and 3 random.
    const size_t half = bytes.size() / 2;
    FillText(&random, bytes.data(), half);
    FillRandom(&random, bytes.data() + half, bytes.size() - half);
    return WriteWhole(path, bytes);
  };
  if (shape.single_file != 0) return write_big(root + "\\big.bin", shape.single_file);
  if (shape.large_file != 0 && !write_big(root + "\\large.bin", shape.large_file)) return false;
  for (int i = 0; i < shape.file_count; ++i) {
    const uint64_t kind = random.Next() % 100;
    uint64_t size;
    // Of 100 values, 40 give a tiny file, possibly empty, 52 a medium one and 8 a large one.
    if (kind < 40) {
      size = random.Between(0, 4 * kKiB);
    } else if (kind < 92) {
      size = random.Between(48 * kKiB, 256 * kKiB);
    } else {
      size = random.Between(512 * kKiB, 2 * kMiB);
    }
    bytes.resize(static_cast<size_t>(size));
    if (random.Next() % 2) {
      FillText(&random, bytes.data(), bytes.size());
    } else {
      FillRandom(&random, bytes.data(), bytes.size());
    }
    // Up to three folders deep.
    std::string path = root;
    const int depth = static_cast<int>(random.Between(0, 3));
    for (int d = 0; d < depth; ++d) path += "\\dir" + std::to_string(random.Between(0, 4));
    // The index keeps names unique whichever folders are drawn, for example \dir1\dir4\file7.dat.
    path += "\\file" + std::to_string(i) + (kind < 40 ? ".ini" : ".dat");
    if (!WriteWhole(path, bytes)) return false;
  }
  return true;
}

std::vector<ListedFile> ListFiles(const std::string& root) {
  std::vector<ListedFile> files;
  ListInto(root, std::string(), &files);
  return files;
}

void MakeFoldersOf(const std::string& path) {
  // Starts past a drive prefix such as "C:\" and creates parents first; the part after the last
  // backslash is never created. Folders that already exist just make the call fail, which is
  // ignored.
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    ::CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
}

// Contents go before the folder because RemoveDirectory takes only empty ones, and the search
// handle is closed first since it would keep the folder in use.
void RemoveTree(const std::string& root) {
  WIN32_FIND_DATAA found;
  const HANDLE find = ::FindFirstFileA((root + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string child = root + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        ::DeleteFileA(child.c_str());
      }
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryA(root.c_str());
}

}  // namespace package_bench

// The benchmark's product: a generated folder tree of mixed files, and the
// listing that every packing side starts from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace package_bench {

// What to generate below a folder.
struct ProductShape {
  int file_count = 2000;      // mixed: tiny, a few hundred KiB, a few MiB
  uint64_t single_file = 0;   // when not 0: one file of this many bytes instead
  uint64_t large_file = 0;    // when not 0: one file of this many bytes besides
};

// Writes the product below `root` (made when missing). False, with the last
// error set, when a file cannot be written.
bool GenerateProduct(const std::string& root, const ProductShape& shape);

struct ListedFile {
  std::string path;          // full path
  std::string relative;      // below the listed root
  uint64_t size = 0;
};

// Every file below `root`, recursively, in listing order.
std::vector<ListedFile> ListFiles(const std::string& root);

// Makes every folder above the file `path`.
void MakeFoldersOf(const std::string& path);

// Removes `root` and everything in it.
void RemoveTree(const std::string& root);

}  // namespace package_bench

// Plain Win32 programs that do the packager's and the installer's work the
// straightforward way: the yardstick of the benchmark.
#pragma once

#include <cstdint>
#include <string>

namespace package_bench {

// Lists `root`, reads each file and its times, compresses it with zlib's
// compress() (stores it below 256 bytes) and writes everything into one
// package file at `output`. Returns the source bytes, or -1 on failure.
int64_t PlainPack(const std::string& root, const std::string& output);

// Reads the package at `package`, uncompresses every entry with zlib's
// uncompress() and writes it below `destination` with its times. Returns
// the bytes written, or -1 on failure.
int64_t PlainInstall(const std::string& package, const std::string& destination);

}  // namespace package_bench

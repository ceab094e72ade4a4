// The file version of a Windows executable's version resource, read from
// its bytes, as the platform's version functions give it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarvik {

// Reads exactly `size` bytes at `offset`; false when it cannot.
using ByteReader = std::function<bool(uint64_t offset, void* out, size_t size)>;

// The version words (dwFileVersionMS and dwFileVersionLS) of the root
// block of the PE image's version resource (type 16, id 1; the neutral
// language, else US English, else the first). False, with `*ms` and `*ls`
// unchanged, for anything else or anything out of bounds.
bool ReadPeFileVersion(const ByteReader& read, uint32_t* ms, uint32_t* ls);

}  // namespace tarvik

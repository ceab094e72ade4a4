/*
 * Tests ReadPeFileVersion on an executable image put together in memory, with no file involved.
 * VersionedImage writes just the header and resource fields that lead to a version, and VersionOf
 * hands the bytes out through a bounds-checked read callback. The damage test then changes one
 * field at a time or cuts the image short, and expects a refusal.
 */
#include "package-handler/packing/pe_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tarvik {
namespace {

// Writes the low byte first, as PE files store numbers: 0x20b becomes 0b 02. The caller keeps `at`
// inside the image.
void Put16(std::vector<uint8_t>* image, size_t at, uint32_t value) {
  (*image)[at] = static_cast<uint8_t>(value);
  (*image)[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>* image, size_t at, uint32_t value) {
  Put16(image, at, value & 0xffff);
  Put16(image, at + 2, value >> 16);
}

// An address in the section turns into a file offset by taking off 0x1000 and adding 0x200: RVA
// 0x1100 is at 0x300 in the file.
constexpr size_t kResources = 0x200;  // file offset of the section, RVA 0x1000
constexpr uint32_t kSectionRva = 0x1000;

// A version resource data entry at `entry` pointing at a VS_VERSIONINFO at
// `block` with the version words `ms` and `ls`.
void PutVersion(std::vector<uint8_t>* image, size_t entry, size_t block, uint32_t ms,
                uint32_t ls) {
  // A data entry holds an RVA, unlike the directory entries, whose offsets count from the start of
  // the resources.
  Put32(image, kResources + entry, kSectionRva + static_cast<uint32_t>(block));
  // 92 bytes are 40 for the header with its key and 52 for the fixed information.
  Put32(image, kResources + entry + 4, 92);
  const size_t at = kResources + block;
  Put16(image, at, 92);
  Put16(image, at + 2, 52);
  const char* key = "VS_VERSION_INFO";
  // The key is UTF-16 from offset 6. Its 15 characters and the terminator take 32 bytes and end at
  // 38, and alignment to 4 puts the fixed information at 40.
  for (size_t i = 0; key[i]; ++i) Put16(image, at + 6 + 2 * i, static_cast<uint8_t>(key[i]));
  Put32(image, at + 40, 0xFEEF04BD);
  // The file version is the third and fourth word of the fixed information, at 40 + 8 and 40 + 12.
  Put32(image, at + 48, ms);
  Put32(image, at + 52, ls);
}

// A PE32+ image with one section of resources: type 16, id 1, in German
// (version 9.9.9.9) and US English (1.2.3.4).
std::vector<uint8_t> VersionedImage() {
  std::vector<uint8_t> image(0x400, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put32(&image, 0x3c, 0x40);
  Put32(&image, 0x40, 0x4550);
  Put16(&image, 0x46, 1);    // sections
  // 112 bytes before the data directories and 16 directories of 8 bytes make 240. The section
  // table starts right after them.
  Put16(&image, 0x54, 240);  // optional header size
  const size_t optional = 0x58;
  Put16(&image, optional, 0x20b);
  Put32(&image, optional + 108, 16);
  // Directory number 2 is the one for resources, and each takes 8 bytes, hence 16.
  Put32(&image, optional + 112 + 16, kSectionRva);
  Put32(&image, optional + 112 + 20, 0x200);
  const size_t section = optional + 240;
  Put32(&image, section + 12, kSectionRva);
  Put32(&image, section + 16, 0x200);
  Put32(&image, section + 20, kResources);
  // Root: type 16; types: id 1; names: two languages.
  Put16(&image, kResources + 14, 1);
  Put32(&image, kResources + 16, 16);
  // The high bit marks a subdirectory, and the rest is its offset. A directory has a header of 16
  // bytes and entries of 8, so with one entry the next begins at 0x18, and the one after that at
  // 0x30.
  Put32(&image, kResources + 20, 0x80000018);
  Put16(&image, kResources + 0x18 + 14, 1);
  Put32(&image, kResources + 0x18 + 16, 1);
  Put32(&image, kResources + 0x18 + 20, 0x80000030);
  Put16(&image, kResources + 0x30 + 14, 2);
  Put32(&image, kResources + 0x30 + 16, 0x407);
  Put32(&image, kResources + 0x30 + 20, 0x50);
  Put32(&image, kResources + 0x30 + 24, 0x409);
  Put32(&image, kResources + 0x30 + 28, 0x60);
  PutVersion(&image, 0x50, 0x70, 0x00090009, 0x00090009);
  PutVersion(&image, 0x60, 0x100, 0x00010002, 0x00030004);
  return image;
}

bool VersionOf(const std::vector<uint8_t>& image, uint32_t* ms, uint32_t* ls) {
  return ReadPeFileVersion(
      [&image](uint64_t offset, void* out, size_t size) {
        // The offset is compared first, so the subtraction cannot wrap around. A read that does
        // not fit is refused whole.
        if (offset > image.size() || size > image.size() - offset) return false;
        std::memcpy(out, image.data() + offset, size);
        return true;
      },
      ms, ls);
}

TEST(PeVersionTest, ReadsTheFixedVersionOfTheUsEnglishResource) {
  uint32_t ms = 0, ls = 0;
  ASSERT_TRUE(VersionOf(VersionedImage(), &ms, &ls));
  // The high half of each word is the first number: 0x00010002 is 1.2 and 0x00030004 is 3.4.
  EXPECT_EQ(ms, 0x00010002u);
  EXPECT_EQ(ls, 0x00030004u);
}

TEST(PeVersionTest, RefusesDamagedImagesWithoutReadingOutside) {
  const std::vector<uint8_t> good = VersionedImage();
  // Each row overwrites one field of the good image. With a directory count of 2, for example,
  // numbers 0 and 1 exist but the resource directory, number 2, does not.
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
    bool word;  // a 16-bit field, else 32-bit
  } kDamage[] = {
      {"no PE signature", 0x40, 0x4551, false},
      {"an unknown optional header", 0x58, 0x10c, true},
      {"no resource directory entry", 0x58 + 108, 2, false},
      {"the section's data is shorter than the resources", 0x58 + 240 + 16, 0x40, false},
      {"a type that is no subdirectory", kResources + 20, 0x18, false},
      {"no version id", kResources + 0x18 + 16, 2, false},
      {"the fixed information is too short", kResources + 0x100 + 2, 51, true},
      {"the data runs past the section", kResources + 0x64, 0x1000, false},
      {"an absurd section count", 0x46, 0xffff, true},
  };
  for (const auto& damage : kDamage) {
    std::vector<uint8_t> image = good;
    if (damage.word) {
      Put16(&image, damage.at, damage.value);
    } else {
      Put32(&image, damage.at, damage.value);
    }
    // 7 is a marker that the image does not contain as a version, so it shows whether a refused
    // image still wrote to the output.
    uint32_t ms = 7, ls = 7;
    EXPECT_FALSE(VersionOf(image, &ms, &ls)) << damage.what;
    EXPECT_EQ(ms, 7u) << damage.what;
  }
  // Every cut before the end of the fixed information.
  constexpr size_t kVersionEnd = kResources + 0x100 + 56;
  for (size_t size = 0; size < kVersionEnd; ++size) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    uint32_t ms = 0, ls = 0;
    EXPECT_FALSE(VersionOf(cut, &ms, &ls)) << size;
  }
}

}  // namespace
}  // namespace tarvik

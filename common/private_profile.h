// Private-profile (INI) text read the way the platform's ANSI profile
// functions read a file, parsed once into tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace common {

// Characters a profile value is read into, with its NUL (259 significant).
inline constexpr size_t kProfileValueSize = 260;
// Characters of the section-name list, with its NULs.
inline constexpr size_t kSectionNamesSize = 65000;

// The rules, as GetPrivateProfileStringA, GetPrivateProfileIntA and
// GetPrivateProfileSectionNamesA apply them in the Windows ANSI code page:
// - Lines end at "\n" or "\r"; blanks (space, tab, vertical tab, form feed,
//   ^Z) around a line, a section name, a key and a value are dropped. A text that starts with a UTF-8 or UTF-16 byte-order
//   mark is decoded and read in the code page.
// - "[name]" opens a section: the name runs to the last "]" of the line. A
//   line starting with "[" without a later "]" is a key.
// - Other lines are keys of the section above (lines before the first
//   header form a nameless section): "key=value", or "key" without a value.
//   ";" is no comment marker of its own: "; x=1" is a key named "; x".
// - Names match without regard to case, also of the code page's accented
//   letters as on Windows (Wine folds only ASCII letters); the first section of a name and the
//   first key of a name in it win, so keys of a later section of the same
//   name are never seen. Names asked for are trimmed of blanks.
// - A NUL ends a name or value.
class PrivateProfile {
 public:
  explicit PrivateProfile(std::string_view text);

  // The value as read into a kProfileValueSize buffer: one pair of matching
  // quotes around it is dropped, then it is cut to 259 characters (Wine
  // also drops the last character of a quoted value that just fits).
  // `default_value` (without trailing blanks, quotes dropped, cut alike)
  // when the section or key is missing or the key has no "=".
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view default_value = {}) const;

  // The value read as GetString does into 30 characters, as a number:
  // leading blanks and control characters skipped, a sign, then "0x", "0o"
  // or "0b" for base 16, 8 or 2, digits up to the first other character,
  // wrapping in 32 bits ("12abc" is 12, "abc" 0). `default_value` when the
  // value is missing or empty.
  int GetInt(std::string_view section, std::string_view key, int default_value) const;

  // The names of all sections with a non-empty name, in file order, a name
  // standing twice listed twice, as far as they fit a list of
  // kSectionNamesSize characters (the last one that does not fit cut).
  const std::vector<std::string>& SectionNames() const { return section_names_; }

  // Whether a "[section]" header of that name stands in the text. Names of
  // any length work, also where the platform's functions fail.
  bool HasSection(std::string_view section) const;

 private:
  struct Key {
    std::string value;
    bool has_value;
  };
  struct Section {
    std::unordered_map<std::string, Key> keys;  // by folded name, first each
  };

  void Parse(std::string_view text);
  const Section* FindSection(std::string_view section) const;
  // The value of a key, null when it is missing or has no value.
  const std::string* FindValue(std::string_view section, std::string_view key) const;
  std::string Read(std::string_view section, std::string_view key, std::string_view default_value,
                   size_t buffer_size) const;

  std::vector<Section> sections_;  // [0] the nameless one, then first each
  std::unordered_map<std::string, size_t> section_index_;  // by folded name
  bool has_empty_header_ = false;
  std::vector<std::string> section_names_;
};

}  // namespace common

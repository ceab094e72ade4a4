/*
 * Parses both list formats into ranges with paths, and removes or adds deletions by editing the
 * text itself. The two finders read different formats but yield the same PendingDeletion shape, so
 * one template does the removal for both. The paths are views into the searched text, which must
 * therefore outlive them.
 */
#include "common/pending_operations.h"

#include <algorithm>

namespace common {
namespace {

constexpr char kRenameSection[] = "[rename]";
constexpr std::u16string_view kNativePrefix = u"\\??\\";

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only `text` is folded, so `lower` must already be in lower case.
bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  return ToLowerAscii(std::string(text)) == lower;
}

// `deletions` must be in ascending order and come from the current `text`. Erasing shifts only
// what follows, so the paths of entries still to be visited keep their characters too.
template <typename Char>
size_t RemoveDeletions(std::basic_string<Char>* text,
                       const std::vector<PendingDeletion<Char>>& deletions,
                       const std::function<bool(std::basic_string_view<Char>)>& ours) {
  size_t removed = 0;
  // From the back, so that the earlier ranges stay valid.
  for (auto it = deletions.rbegin(); it != deletions.rend(); ++it) {
    if (!ours(it->path)) continue;
    text->erase(it->begin, it->end - it->begin);
    ++removed;
  }
  return removed;
}

}  // namespace

std::string ToLowerAscii(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

std::vector<PendingDeletion<char16_t>> FindPendingDeletions(std::u16string_view data) {
  std::vector<PendingDeletion<char16_t>> deletions;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t source_end = data.find(u'\0', pos);
    if (source_end == pos || source_end == std::u16string_view::npos) break;
    const size_t target_end = data.find(u'\0', source_end + 1);
    if (target_end == std::u16string_view::npos) break;
    if (target_end == source_end + 1) {
      std::u16string_view source = data.substr(pos, source_end - pos);
      if (source.substr(0, kNativePrefix.size()) == kNativePrefix) {
        source.remove_prefix(kNativePrefix.size());
      }
      deletions.push_back({pos, target_end + 1, source});
    }
    pos = target_end + 1;
  }
  return deletions;
}

std::vector<PendingDeletion<char>> FindWininitDeletions(std::string_view text) {
  std::vector<PendingDeletion<char>> deletions;
  bool in_rename = false;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t line_break = text.find('\n', begin);
    // The range takes in the "\n", so erasing it leaves no empty line; a last line without a break
    // ends with the text.
    const size_t end = line_break == std::string_view::npos ? text.size() : line_break + 1;
    std::string_view line = text.substr(begin, end - begin);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::string_view content = Trimmed(line);
    if (!content.empty() && content.front() == '[') {
      // Without a "]", npos + 1 wraps to 0 and the name is empty, so such a line ends the section.
      // Text after the "]" is ignored.
      in_rename = EqualsIgnoringAsciiCase(content.substr(0, content.find(']') + 1), kRenameSection);
    } else if (in_rename) {
      const size_t equals = content.find('=');
      if (equals != std::string_view::npos &&
          EqualsIgnoringAsciiCase(Trimmed(content.substr(0, equals)), "nul")) {
        deletions.push_back({begin, end, Trimmed(content.substr(equals + 1))});
      }
    }
    begin = end;
  }
  return deletions;
}

size_t RemovePendingDeletions(std::u16string* data,
                              const std::function<bool(std::u16string_view)>& ours) {
  return RemoveDeletions(data, FindPendingDeletions(*data), ours);
}

size_t RemoveWininitDeletions(std::string* text,
                              const std::function<bool(std::string_view)>& ours) {
  return RemoveDeletions(text, FindWininitDeletions(*text), ours);
}

std::string AddWininitDeletion(const std::string& text, const std::string& short_path) {
  std::string result = text;
  // Lower-casing keeps the length, so the position found in the copy is valid in `result`.
  size_t insert_at = ToLowerAscii(text).find(kRenameSection);
  if (insert_at == std::string::npos) {
    result += "\r\n[rename]\r\n";
    insert_at = result.size();
  } else {
    // The sizeof counts the NUL, hence the - 1: a header at 0 gives position 8, just behind the
    // "]".
    insert_at += sizeof(kRenameSection) - 1;
  }
  result.insert(insert_at, "\r\nNUL=" + short_path + "\r\n");
  return result;
}

}  // namespace common

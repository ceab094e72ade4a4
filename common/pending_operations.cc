#include "common/pending_operations.h"

#include <algorithm>

namespace common {
namespace {

constexpr char kRenameSection[] = "[rename]";

bool EndsWith(const std::string& text, const std::string& tail) {
  return !tail.empty() && text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string ToLowerAscii(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

std::string RemoveFromPendingRenames(const std::string& data, const std::string& path,
                                     const std::string& short_name, int* matches) {
  const std::string lower_path = ToLowerAscii(path);
  const std::string lower_short = ToLowerAscii(short_name);
  std::string result;
  result.reserve(data.size());
  int found = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\0', pos);
    const bool terminated = end != std::string::npos;
    if (!terminated) end = data.size();
    const std::string entry = ToLowerAscii(data.substr(pos, end - pos));
    if (!entry.empty() && (EndsWith(entry, lower_path) || EndsWith(entry, lower_short))) {
      ++found;
    } else {
      result += entry;
    }
    if (terminated) result += '\0';
    pos = end + 1;
  }
  if (matches) *matches = found;
  return result;
}

std::string AddWininitDeletion(const std::string& text, const std::string& short_path) {
  std::string result = text;
  size_t insert_at = ToLowerAscii(text).find(kRenameSection);
  if (insert_at == std::string::npos) {
    result += "\r\n[rename]\r\n";
    insert_at = result.size();
  } else {
    insert_at += sizeof(kRenameSection) - 1;
  }
  result.insert(insert_at, "\r\nNUL=" + short_path + "\r\n");
  return result;
}

bool RemoveWininitLine(std::string* text, const std::string& path, const std::string& short_name) {
  const std::string lower_text = ToLowerAscii(*text);
  size_t hit = std::string::npos;
  for (const std::string& needle : {ToLowerAscii(path), ToLowerAscii(short_name)}) {
    if (needle.empty()) continue;
    hit = std::min(hit, lower_text.find(needle));
  }
  if (hit == std::string::npos) return false;
  const size_t line_break = text->rfind('\n', hit);
  const size_t begin = line_break == std::string::npos ? 0 : line_break + 1;
  const size_t next = text->find("\r\n", hit);
  const size_t end = next == std::string::npos ? text->size() : next + 2;
  text->erase(begin, end - begin);
  return true;
}

}  // namespace common

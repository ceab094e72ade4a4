/*
 * Puts a product name into a message in one pass over the message, copying the stretches between
 * placeholders and the rest after the last.
 */
#include "client-runtime/ui/banner_text.h"

namespace wexlor {

std::string WithProductName(const std::string& message, const std::string& product_name) {
  constexpr size_t kPlaceholderLength = sizeof(kProductPlaceholder) - 1;
  std::string text;
  size_t from = 0;
  // The search goes on in `message`, not in `text`, so an inserted name is not scanned.
  for (size_t at; (at = message.find(kProductPlaceholder, from)) != std::string::npos;
       from = at + kPlaceholderLength) {
    text.append(message, from, at - from).append(product_name);
  }
  return text.append(message, from, std::string::npos);
}

}  // namespace wexlor

// Texts of the banner that need no Windows.
#pragma once

#include <string>

namespace wexlor {

inline constexpr char kProductPlaceholder[] = "$PRODUCT$";

// `message` with every "$PRODUCT$" replaced by `product_name`; a name that
// itself holds the placeholder is put in as it is.
std::string WithProductName(const std::string& message, const std::string& product_name);

}  // namespace wexlor

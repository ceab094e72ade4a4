/*
 * The cases pin how WithProductName fills in a message: exact, case-sensitive matches of the
 * placeholder are replaced in one pass, and an empty name simply removes them.
 */
#include "client-runtime/ui/banner_text.h"

#include <gtest/gtest.h>

namespace wexlor {
namespace {

TEST(BannerTextTest, EveryPlaceholderTakesTheProductName) {
  const struct {
    const char* message;
    const char* product_name;
    const char* expected;
  } cases[] = {
      {"$PRODUCT$ and $PRODUCT$", "Viewer", "Viewer and Viewer"},
      {"$PRODUCT$$PRODUCT$", "A", "AA"},
      {"Setting up $PRODUCT$.", "", "Setting up ."},
      {"No placeholder", "Viewer", "No placeholder"},
      {"$product$ is not it", "Viewer", "$product$ is not it"},
      {"cut $PRODUCT", "Viewer", "cut $PRODUCT"},
      // The name is put in once, not searched again.
      {"[$PRODUCT$]", "x$PRODUCT$y", "[x$PRODUCT$y]"},
      {"", "Viewer", ""},
  };
  // The loop sets no trace, so the message is streamed to tell which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(WithProductName(c.message, c.product_name), c.expected) << c.message;
  }
}

}  // namespace
}  // namespace wexlor

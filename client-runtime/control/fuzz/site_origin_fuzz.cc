// Fuzz target: any page address or listed name, parsed and matched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client-runtime/control/site_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> sites = {"https://deploy.example.com", "http://*.example.org:8080",
                                          std::string(input)};
  const bool admitted = wexlor::PageAdmitted(input, sites);
  const std::optional<wexlor::Origin> page = wexlor::PageOrigin(input);
  // Admission needs an origin, and never one with user information.
  if (admitted && (!page || input.substr(0, input.find_first_of("/\\?#", input.find("://") + 3))
                                    .find('@') != std::string_view::npos)) {
    std::abort();
  }
  wexlor::ListedOrigin(input);
  return 0;
}

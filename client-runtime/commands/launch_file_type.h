// The LaunchDeploymentFileType command: a document of a registered extension
// is a deployment settings file; the product is checked with its settings,
// then the application recorded for the extension opens it.
#pragma once

#include <string>

namespace wexlor {

// `document` is the whole command line, the document path.
void RunLaunchDeploymentFileType(const std::string& document);

}  // namespace wexlor

// Signed assemblies on the client: the deployment keys the machine's
// administrator lists, the check of an assembly's signature with CNG, and
// the rules for an assembly while keys are listed. With no key listed every
// check here accepts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wexlor {

// Values: name = key name, data = the key's public line. HKLM only.
inline constexpr char kDeploymentKeysKey[] = "Software\\Corvane\\DeploymentKeys";

struct DeploymentKey {
  std::string name;
  std::string point;  // the uncompressed P-256 point; "" when its line is malformed
};

// The keys listed under HKEY_LOCAL_MACHINE; empty when none.
std::vector<DeploymentKey> ListedDeploymentKeys();

enum class SignatureCheck { kGood, kMissing, kMalformed, kUnlistedKey, kMismatch };

// Checks `signature_file` (null when there is none) of the assembly `bytes`
// against `keys`. `key_name` receives the name the signature gives.
SignatureCheck CheckAssemblySignature(const std::string& bytes, const std::string* signature_file,
                                      const std::vector<DeploymentKey>& keys, std::string* key_name);

// Why an assembly is refused: a status code and its text; code 0 accepts.
struct AssemblyRefusal {
  long code = 0;
  std::string text;
};

// The signature of the assembly at `path` is the file beside it.
std::string SignaturePathOf(const std::string& path);

// The assembly newly fetched to `fetched_path` with its signature file at
// `signature_path` ("" when none came), to replace `local_path`; `name` is
// what the text calls it. Refused when its signature is not good, or when
// its AssemblyVersion is lower than that of a local copy whose own
// signature is good.
AssemblyRefusal CheckFetchedAssembly(const std::vector<DeploymentKey>& keys, const std::string& name,
                                     const std::string& fetched_path, const std::string& signature_path,
                                     const std::string& local_path);

// The local assembly at `path` before packages are installed from it: its
// signature beside it must be good.
AssemblyRefusal CheckLocalAssembly(const std::vector<DeploymentKey>& keys, const std::string& path);

// The refusal of a signature file fetched on its own, to `target`.
AssemblyRefusal LoneSignatureRefusal(const std::string& target);

// The refusal of an assembly that names `package` without a pin.
AssemblyRefusal UnpinnedPackageRefusal(const std::string& assembly_path, const std::string& package);

}  // namespace wexlor

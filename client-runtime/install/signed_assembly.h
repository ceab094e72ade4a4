// The install thread's side of signed assemblies: the signature fetched with
// a newly fetched assembly, and the assembly checked before packages are
// installed from it. Both accept everything while no deployment key is
// listed.
#pragma once

#include <string>
#include <vector>

#include "client-runtime/assembly/assembly_signature.h"
#include "client-runtime/install/install_thread.h"

namespace wexlor {

// A direct download at `download_path` from `url`, to be moved to `target`.
// When it is an assembly (a ".dga" file, or `recorded_assembly`, the
// product's assembly path) and keys are listed: fetches `url`.sig and checks
// both; when accepted, the signature is put beside `target`. A refused
// download and its signature are deleted, so the local copy stays as it was.
// A signature of an assembly fetched on its own is refused.
AssemblyRefusal AcceptFetchedFile(const std::string& url, const std::string& download_path, const std::string& target,
                                  const std::string& recorded_assembly);

// Before the packages `items` are installed from the local assembly at
// `assembly_path`: with keys listed, its signature must be good and every
// package pinned.
AssemblyRefusal AcceptAssemblyForInstall(const std::string& assembly_path, const std::vector<CInstallItem>& items);

}  // namespace wexlor

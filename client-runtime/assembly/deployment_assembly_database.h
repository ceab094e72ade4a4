// DeploymentAssemblyDatabase, the script's view of an assembly file, and
// DeploymentAssemblyItem, which has no members of its own.
#pragma once

#include <string>

#include "framework/com_object.h"
#include "wexlor.h"

namespace wexlor {

class CDeploymentAssemblyDatabase
    : public fw::ComObject<CDeploymentAssemblyDatabase, IDeploymentAssemblyDatabase> {
 public:
  // E_INVALIDARG, `*can_exist` untouched, for an object the assembly at
  // GlobalAssemblyPath does not describe.
  HRESULT STDMETHODCALLTYPE CanObjectCoExist(BSTR name_or_clsid, VARIANT_BOOL* can_exist) override;
  HRESULT STDMETHODCALLTYPE get_GlobalAssemblyPath(BSTR* path) override;
  HRESULT STDMETHODCALLTYPE put_GlobalAssemblyPath(BSTR path) override;

 private:
  std::string global_assembly_path_;
};

class CDeploymentAssemblyItem
    : public fw::ComObject<CDeploymentAssemblyItem, IDeploymentAssemblyItem> {};

}  // namespace wexlor

/*
 * Gives COM callers the co-existence flag of an object in an assembly file. CanObjectCoExist reads
 * the path that put_GlobalAssemblyPath stored, so the path has to be set first.
 */
#include "client-runtime/assembly/deployment_assembly_database.h"

#include "client-runtime/assembly/assembly_database.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/variant.h"

namespace wexlor {

HRESULT CDeploymentAssemblyDatabase::CanObjectCoExist(BSTR name_or_clsid,
                                                      VARIANT_BOOL* can_exist) {
  COM_METHOD_GUARD_BEGIN
  bool answer = false;
  // The wexlor:: prefix is needed because the bare name would find this method, not the free
  // function.
  PROPAGATE_HR(wexlor::CanObjectCoExist(global_assembly_path_, fw::FromBstr(name_or_clsid),
                                        &answer));
  return fw::ReturnBool(answer, can_exist);
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentAssemblyDatabase::get_GlobalAssemblyPath(BSTR* path) {
  return fw::ReturnBstr(global_assembly_path_, path);
}

HRESULT CDeploymentAssemblyDatabase::put_GlobalAssemblyPath(BSTR path) {
  return fw::StoreBstr(path, &global_assembly_path_);
}

}  // namespace wexlor

// DeploymentSetupSA: the deployment control for hosts without a page, also
// from other apartments or the system's surrogate; PerformSetup runs the
// control's DoDownload from a thread of its own.
#pragma once

#include <windows.h>

#include <mutex>

#include "client-runtime/install/self_owned_thread.h"
#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "wexlor.h"

namespace wexlor {

// The application identifier under which the class runs in the surrogate.
inline constexpr GUID kDeploymentSetupSAAppId = {
    0xE91807E9, 0x551A, 0x4971, {0xBC, 0x6E, 0x83, 0xA0, 0xCC, 0x26, 0xD8, 0x5A}};

class CDeploymentSetupSA : public fw::ComObject<CDeploymentSetupSA, IDeploymentSetupSA> {
 public:
  // Creates the control at the first call; null (and S_OK) when it cannot be created.
  HRESULT STDMETHODCALLTYPE get_DeploymentSetup(IDeploymentSetup** control) override;
  // Returns at once; without a control the thread does nothing.
  HRESULT STDMETHODCALLTYPE PerformSetup() override;

 private:
  std::mutex lock_;
  fw::ComPtr<IDeploymentSetup> control_;
};

// Unmarshals the control in an apartment of its own and runs its DoDownload.
class CPerformSetupSAThread : public SelfOwnedThread {
 public:
  // `stream` carries the marshalled control; null for none.
  explicit CPerformSetupSAThread(fw::ComPtr<IStream> stream) : stream_(std::move(stream)) {}

 protected:
  bool Begin() override;

 private:
  fw::ComPtr<IStream> stream_;
};

}  // namespace wexlor

/*
 * Creates the deployment control on demand, keeps it for later calls, and runs its DoDownload on a
 * second thread. An interface pointer may enter another apartment only marshalled, so PerformSetup
 * writes it to a stream and Begin reads it back there. The lock guards the kept pointer in both
 * COM methods.
 */
#include "client-runtime/install/deployment_setup_sa.h"

#include <memory>
#include <utility>

#include "client-runtime/settings/install_flags.h"
#include "framework/apartment.h"
#include "framework/hresult.h"

namespace wexlor {

HRESULT CDeploymentSetupSA::get_DeploymentSetup(IDeploymentSetup** control) {
  COM_METHOD_GUARD_BEGIN
  if (!control) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  // A failed creation leaves control_ null, so the next call tries again.
  if (!control_) {
    ::CoCreateInstance(CLSID_DeploymentSetup, nullptr, kObjectContext, IID_IDeploymentSetup, control_.put_void());
  }
  *control = control_.get();
  if (*control) (*control)->AddRef();
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetupSA::PerformSetup() {
  COM_METHOD_GUARD_BEGIN
  fw::ComPtr<IStream> stream;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (control_) {
      PROPAGATE_HR(::CoMarshalInterThreadInterfaceInStream(IID_IDeploymentSetup, control_.get(), stream.put()));
    }
  }
  if (!SelfOwnedThread::Launch(std::make_unique<CPerformSetupSAThread>(std::move(stream)), nullptr)) {
    return fw::HrFromLastError();
  }
  return S_OK;
  COM_METHOD_GUARD_END
}

bool CPerformSetupSAThread::Begin() {
  // Made before the proxy, so that proxy and stream are released while COM is still initialized.
  const fw::ApartmentScope apartment;
  if (!apartment.initialized()) return false;
  if (stream_) {
    fw::ComPtr<IDeploymentSetup> control;
    if (SUCCEEDED(::CoUnmarshalInterface(stream_.get(), IID_IDeploymentSetup, control.put_void()))) {
      VARIANT_BOOL done = VARIANT_FALSE;
      control->DoDownload(&done);
    }
    stream_.reset();
  }
  return false;
}

}  // namespace wexlor

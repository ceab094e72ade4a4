// The fixture of tests that deploy a product with a control against nginx
// through this process's RemoteObject: the product and its records, the
// files served, the control, and what the tests ask of it.
#pragma once

#include <string>
#include <vector>

#include "client-runtime/control/deployment_setup.h"
#include "client-runtime/install/tests/remote_object_factory.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "framework/reg_key.h"

namespace wexlor {

class ProductDeploymentTest : public transfer_test::TransferTest {
 public:
  // The product key is `product` and the served files' names start with
  // `prefix`, each followed by this process's id.
  ProductDeploymentTest(const std::string& product, const std::string& prefix)
      : TransferTest(false), product_name_(product), prefix_name_(prefix) {}

 protected:
  void SetUp() override {
    TransferTest::SetUp();
    factory_.attach(new RemoteObjectFactory());
    ASSERT_TRUE(testing_support::HrOk(::CoRegisterClassObject(CLSID_RemoteObject, factory_.get(),
                                                              CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                                              &registration_)));
    const std::string id = std::to_string(::GetCurrentProcessId());
    product_ = product_name_ + "." + id;
    prefix_ = prefix_name_ + "_" + id + "_";
    app_dir_ = temp_.Join("app");
    ::CreateDirectoryA(app_dir_.c_str(), nullptr);
  }
  void TearDown() override {
    control_.reset();
    ::CoRevokeClassObject(registration_);
    Unpublish();
    ForgetProduct();
    TransferTest::TearDown();
  }

  // A new control for the product, per user, its assembly `prefix_`product.dga
  // and its packages on nginx.
  void NewControl() {
    control_.reset();
    ASSERT_TRUE(testing_support::HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, control_.put_void())));
    control_->put_ProductKey(fw::ToBstr(product_).get());
    control_->put_ApplicationPath(fw::ToBstr(app_dir_).get());
    control_->put_InstallationType(DEPLOY_INSTALL_TYPE_PER_USER);
    control_->put_DeploymentAssemblyURL(fw::ToBstr(NginxUrl("/" + prefix_ + "product.dga")).get());
    control_->put_PackageBaseURL(fw::ToBstr(NginxUrl("/")).get());
  }
  void ForgetProduct() const {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      fw::RegKey::DeleteTree(root, common::RecordRootPath(product_));
      common::DeleteLegacyProductKey(root, product_, "");
    }
  }
  // Serves `bytes` as the file `name` of nginx until the test ends.
  void Serve(const std::string& name, const std::string& bytes) {
    served_.push_back(NginxFile(name));
    transfer_test::WriteBinary(served_.back(), bytes);
  }
  void Unpublish() {
    for (const std::string& file : served_) ::DeleteFileA(file.c_str());
  }
  std::string InstalledVersion(const std::string& object, HKEY root = HKEY_CURRENT_USER) const {
    fw::RegKey key;
    std::string version;
    if (FAILED(key.Open(root, common::ComponentsKeyPath(product_) + "\\" + object)) ||
        FAILED(key.ReadString("Version", &version))) {
      return "none";
    }
    return version;
  }
  // The result and answer of EnsureThisObjectExists: "0 true", "1 false".
  std::string Ensure(const std::string& object) {
    VARIANT_BOOL exists = 7;
    const HRESULT hr = control_->EnsureThisObjectExists(fw::ToBstr(object).get(), nullptr, &exists);
    return std::to_string(hr) + (exists == VARIANT_TRUE ? " true" : " false");
  }
  CDeploymentSetup& object() const { return *static_cast<CDeploymentSetup*>(control_.get()); }

  std::string product_;
  std::string prefix_;
  std::string app_dir_;
  fw::ComPtr<IDeploymentSetup> control_;

 private:
  std::string product_name_;
  std::string prefix_name_;
  fw::ComPtr<IClassFactory> factory_;
  DWORD registration_ = 0;
  std::vector<std::string> served_;
};

}  // namespace wexlor

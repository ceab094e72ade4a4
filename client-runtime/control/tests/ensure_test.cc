// The control's ensure, download and assembly methods against a stand-in
// RemoteObject registered for its class identifier: what it is handed, when
// the control waits, what the page is told, and the trace.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client-runtime/control/deployment_setup.h"
#include "client-runtime/control/ensure.h"
#include "client-runtime/install/product_environment.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/assembly_location.h"
#include "client-runtime/trace/install_log.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "framework/bstr.h"
#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "framework/message_box.h"
#include "framework/message_wait.h"
#include "framework/private_messages.h"
#include "framework/reg_key.h"
#include "framework/status_text.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"
#include "testing/page-host/page_windows.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::HrOk;
using testing_support::ReadFileText;
using testing_support::TempDir;

// What the stand-in RemoteObject is told and how it answers.
struct RemoteScript {
  // Installation outcome reported through the sink; 0 for success.
  long status_code = 0;
  // ReportToSink hands this over just when status_code is not 0; with a status of 0 the text is
  // ignored.
  std::string status_text;
  // The answer of DoesObjectExistLocally, whatever object and version the control asks about.
  bool exists_answer = false;
  // Makes the class factory fail before it records "created", so a test can tell from an empty
  // `calls` that no RemoteObject came into being.
  bool refuse_creation = false;
  // What the waiting form (no sink) returns.
  HRESULT waiting_result = S_OK;
  // A successful installation records the object at this version; "" for
  // an installation that records nothing.
  std::string records_version;
  // Each call, as "<method> <arguments>".
  std::vector<std::string> calls;
  // The last value of each property written.
  std::map<std::string, std::string> properties;
  // Sink calls made while the control waited: Progress, then Finished.
  std::vector<std::string> sink_calls;
  // The control's references once the page let go of it during the wait,
  // besides the one of the pending sink.
  ULONG other_references = 0;
};
// The control creates its RemoteObjects itself and the tests hold no pointer to them, so script
// and record live in one global that outlasts the single objects. SetUp puts a fresh one in place
// for the next test.
RemoteScript g_script;
// Owns the reference that QueryInterface took in GetObjectAndInstallAsync until ReportToSink gives
// it back. There is room for one installation at a time, and null means that none is waiting to
// report.
IKELDEvents* g_pending_sink = nullptr;
// The page's reference, released during the wait when set.
fw::ComPtr<IDeploymentSetup>* g_page_reference = nullptr;

// Reports the installation to the sink from the control's own message loop.
void CALLBACK ReportToSink(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  // The local takes over the reference and the global is cleared before the sink is called, as the
  // sink's methods run the control's code. AWaitEndedByAClosingMessageAsksTheInstallToStop also
  // watches for the null to know that the report has come.
  IKELDEvents* sink = g_pending_sink;
  g_pending_sink = nullptr;
  if (!sink) return;
  sink->Progress(ENUM_KELD_PROGRESS_TYPES(0), fw::ToBstr("working").get(), 1, 2);
  g_script.sink_calls.push_back("Progress");
  // Plays a page script that drops its reference in the middle of the wait. Release returns the
  // count that is left, which includes the pending sink's own reference, hence the minus 1. With
  // the sink and one reference held by the running call, AddRef gives 3, Release 2, and 1 is
  // recorded.
  if (g_page_reference) {
    g_page_reference->reset();
    sink->AddRef();
    g_script.other_references = sink->Release() - 1;
  }
  // The status has to arrive before Finished, because Finished ends the control's wait and the
  // outcome is judged after that.
  if (g_script.status_code != 0) {
    sink->put_StatusCode(g_script.status_code);
    sink->put_StatusText(fw::ToBstr(g_script.status_text).get());
  }
  sink->Finished();
  g_script.sink_calls.push_back("Finished");
  // Gives back the QueryInterface reference. It comes last, since the page may have let go of the
  // control above and this reference helps to keep it alive until here.
  sink->Release();
}

// Keeps no state of its own: what the control does to it goes into g_script, where it can still be
// read after the object is gone. As the control creates a new object per installation, properties
// written to several of them end up in the same map.
class FakeRemoteObject : public fw::ComObject<FakeRemoteObject, IRemoteObject> {
 public:
  // Has two forms, chosen by the sink. With one it returns at once and the outcome follows from a
  // timer; without one the return value is the outcome.
  HRESULT STDMETHODCALLTYPE GetObjectAndInstallAsync(BSTR object, BSTR base_url,
                                                     IUnknown* sink) override {
    g_script.calls.push_back("GetObjectAndInstallAsync " + fw::FromBstr(object) + " " +
                             fw::FromBstr(base_url) + (sink ? " sink" : " no sink"));
    // The record is written before the outcome is reported, so the control finds it when its wait
    // ends. This depends on status_code alone: the form without a sink writes it too, even if
    // waiting_result is S_FALSE.
    if (g_script.status_code == 0 && !g_script.records_version.empty()) {
      fw::RegKey key;
      // The path uses the ProductKey that the control has put on the object. If the control
      // started the installation before setting that property, the record would land under another
      // key and the ensure would answer false.
      key.Create(HKEY_CURRENT_USER,
                 common::ComponentsKeyPath(g_script.properties["ProductKey"]) + "\\" + fw::FromBstr(object));
      key.WriteString("Version", g_script.records_version, false);
    }
    if (!sink) return g_script.waiting_result;
    // On success the reference stays in g_pending_sink, so the sink lives on after this call
    // returns.
    if (FAILED(sink->QueryInterface(IID_IKELDEvents, reinterpret_cast<void**>(&g_pending_sink)))) {
      return E_NOINTERFACE;
    }
    ::SetTimer(nullptr, 0, 1, ReportToSink);
    // Nothing has been reported yet. A timer without a window is delivered through this thread's
    // message queue, so ReportToSink runs when the control pumps messages; a control that blocked
    // without pumping would wait forever.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DoesObjectExistLocally(BSTR object, BSTR version,
                                                   VARIANT_BOOL* answer) override {
    g_script.calls.push_back("DoesObjectExistLocally " + fw::FromBstr(object) + " " +
                             fw::FromBstr(version));
    *answer = g_script.exists_answer ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_UserDir(BSTR value) override { return Put("UserDir", value); }
  HRESULT STDMETHODCALLTYPE put_InstallDir(BSTR value) override { return Put("InstallDir", value); }
  HRESULT STDMETHODCALLTYPE put_ProfileDir(BSTR value) override { return Put("ProfileDir", value); }
  // Not recorded, so the exact comparison of the properties map does not depend on a window handle
  // that differs from run to run.
  HRESULT STDMETHODCALLTYPE put_ParentWindow(long) override { return S_OK; }
  // This getter and the others below, like LoadSettings, fail and leave their argument untouched,
  // so the control gets no setting back from here and has to work from its own.
  HRESULT STDMETHODCALLTYPE get_DeleteTempFiles(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DeleteTempFiles(VARIANT_BOOL value) override {
    // VARIANT_TRUE is -1. A control that passed a plain 1 would be recorded as "false" and so fail
    // the comparison.
    return Put("DeleteTempFiles", value == VARIANT_TRUE ? "true" : "false");
  }
  HRESULT STDMETHODCALLTYPE get_ProductName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ProductName(BSTR value) override {
    return Put("ProductName", value);
  }
  HRESULT STDMETHODCALLTYPE put_ProductKey(BSTR value) override { return Put("ProductKey", value); }
  HRESULT STDMETHODCALLTYPE get_ComponentUpdateMode(long*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ComponentUpdateMode(long value) override {
    return Put("ComponentUpdateMode", std::to_string(value));
  }
  HRESULT STDMETHODCALLTYPE get_InstallFlags(long*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_InstallFlags(long value) override {
    return Put("InstallFlags", std::to_string(value));
  }
  HRESULT STDMETHODCALLTYPE LoadSettings(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DeploymentSessionID(BSTR value) override {
    return Put("DeploymentSessionID", value);
  }
  HRESULT STDMETHODCALLTYPE get_TraceFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TraceFile(BSTR value) override { return Put("TraceFile", value); }
  HRESULT STDMETHODCALLTYPE get_LanguageCode(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_LanguageCode(BSTR value) override {
    return Put("LanguageCode", value);
  }
  HRESULT STDMETHODCALLTYPE get_CanInstallCode(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_CanInstallCode(VARIANT_BOOL value) override {
    return Put("CanInstallCode", value == VARIANT_TRUE ? "true" : "false");
  }

 private:
  // Converts and passes on to the string form. The literals "true" and "false" go straight to that
  // form, since a BSTR is a pointer to wide characters and a narrow literal does not convert to
  // it.
  static HRESULT Put(const char* name, BSTR value) { return Put(name, fw::FromBstr(value)); }
  static HRESULT Put(const char* name, const std::string& value) {
    // A later write replaces an earlier one, also one made to a previous RemoteObject of the same
    // test.
    g_script.properties[name] = value;
    return S_OK;
  }
};

// Registered for CLSID_RemoteObject, it makes the control's ordinary COM creation end up at the
// fake, with no change to the control.
class FakeRemoteObjectFactory : public fw::UnknownImpl<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Refuses before the creation is recorded, so `calls` lists just the objects that the control
    // really got.
    if (g_script.refuse_creation) return E_OUTOFMEMORY;
    g_script.calls.push_back("created");
    return FakeRemoteObject::Create(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 protected:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IUnknown || iid == IID_IClassFactory ? static_cast<IClassFactory*>(this)
                                                           : nullptr;
  }
};

// Viewer depends on Runtime; Tools is in no record.
constexpr char kAssembly[] =
    "[Version]\r\n"
    "AssemblyVersion=2.0\r\n"
    "ComponentVersion=1.0\r\n"
    "[Viewer]\r\n"
    "Package=viewer\r\n"
    "ComponentVersion=2.5\r\n"
    "DependsOn1=Runtime\r\n"
    "[Runtime]\r\n"
    "Package=runtime\r\n"
    "ComponentVersion=1.2\r\n"
    "[Tools]\r\n"
    "Package=tools\r\n";

// Gives a test a control that is set up for a product of its own, with the fake RemoteObject
// registered, the assembly already in the application directory and message boxes collected in
// boxes_ as "caption: text". Nothing is recorded as installed until a test calls Record or sets
// records_version.
class EnsureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script is global and would otherwise carry the calls and answers of the test before.
    g_script = RemoteScript();
    ASSERT_TRUE(language_.Load("Wexlor", "eng"));
    // Answers OK at once. Without the hook a real modal box would stop the run until someone
    // closed it.
    fw::SetMessageBoxHookForTesting([this](const std::string& text, const std::string& caption,
                                           UINT) {
      boxes_.push_back(caption + ": " + text);
      return IDOK;
    });
    factory_.attach(new FakeRemoteObjectFactory());
    // Has to be in place before the control first asks for a RemoteObject. REGCLS_MULTIPLEUSE lets
    // one registration serve several creations, which the download list needs: it creates one
    // object per entry.
    ASSERT_TRUE(HrOk(::CoRegisterClassObject(CLSID_RemoteObject, factory_.get(),
                                             CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                             &registration_)));
    // Takes the last part of the temporary directory's path, so "C:\Temp\x1" gives
    // "EnsureTest.x1". Registry records of tests with different directories therefore stay apart.
    product_ = "EnsureTest." + dir_.path().substr(dir_.path().rfind('\\') + 1);
    ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, control_.put_void())));
    // These settings belong to this one control. A test that makes another control, as
    // TraceShowsEachDecision does, has to put them again.
    Put(&IDeploymentSetup::put_ProductKey, product_);
    Put(&IDeploymentSetup::put_ApplicationPath, dir_.path());
    Put(&IDeploymentSetup::put_DeploymentAssemblyURL, "http://127.0.0.1/product/product.dga");
    Put(&IDeploymentSetup::put_PackageBaseURL, "http://127.0.0.1/packages/");
    // Lies where the control looks for its local copy: the application path joined with the file
    // name at the end of the assembly URL.
    assembly_path_ = dir_.WriteFile("product.dga", kAssembly);
  }
  void TearDown() override {
    // The control goes first, while the class registration, the message box hook and the language
    // module it may use are still there.
    control_.reset();
    ::CoRevokeClassObject(registration_);
    factory_.reset();
    // The hook captures this fixture and must be gone before the fixture is destroyed.
    fw::SetMessageBoxHookForTesting(nullptr);
    language_.reset();
    // Both roots need clearing: the component records of these tests go to the current user, while
    // the assembly path is recorded at the machine under the default installation type.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      ::RegDeleteTreeA(root, common::RecordRootPath(product_).c_str());
      common::DeleteLegacyProductKey(root, product_, "");
    }
  }

  // Serves the setters that take a BSTR. A failed ASSERT ends this helper and marks the test as
  // failed, but the calling test goes on.
  void Put(HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*put)(BSTR), const std::string& value) {
    ASSERT_TRUE(HrOk((control_.get()->*put)(fw::ToBstr(value).get())));
  }
  // Leaves the product as if `object` had been installed at `version`. The version decides whether
  // the control fetches: Runtime at 1.2 meets the assembly, Runtime at 1.0 does not.
  void Record(const std::string& object, const char* version) {
    fw::RegKey key;
    ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER,
                                common::ComponentsKeyPath(product_) + "\\" + object)));
    ASSERT_TRUE(HrOk(key.WriteString("", object, false)));
    ASSERT_TRUE(HrOk(key.WriteString("Version", version, false)));
  }
  // EnsureThisObjectExists: its result and answer as "<hr> <answer>".
  std::string Ensure(const std::string& object, const std::string& version) {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an answer that was not written
    // cannot pass for true.
    VARIANT_BOOL exists = 7;
    const HRESULT hr = control_->EnsureThisObjectExists(fw::ToBstr(object).get(),
                                                         fw::ToBstr(version).get(), &exists);
    // S_OK reads "0" and S_FALSE reads "1", so "1 false" is an orderly negative answer; a failing
    // HRESULT would show as a negative number.
    return std::to_string(hr) + (exists == VARIANT_TRUE ? " true" : " false");
  }
  // The call itself has to succeed even when the download does not; the outcome comes through the
  // argument.
  bool Download() {
    VARIANT_BOOL success = 7;
    EXPECT_TRUE(HrOk(control_->DoDownload(&success)));
    return success == VARIANT_TRUE;
  }
  long StatusCode() {
    // Starts at -1, because a status of 0 means no error and must come from the control.
    LONG code = -1;
    EXPECT_TRUE(HrOk(object().get_StatusCode(&code)));
    return code;
  }
  // The cast holds because control_ was made by CDeploymentSetup::Create in this process. It needs
  // a live control, and so does Caption, which goes through here.
  CDeploymentSetup& object() const { return *static_cast<CDeploymentSetup*>(control_.get()); }
  std::string Caption() const { return object().settings().ProductName + ": "; }

  TempDir dir_;
  std::string product_;
  std::string assembly_path_;
  testing_support::LanguageModule language_;
  fw::ComPtr<IClassFactory> factory_;
  DWORD registration_ = 0;
  fw::ComPtr<IDeploymentSetup> control_;
  std::vector<std::string> boxes_;
};

const std::string kInstallViewer =
    "GetObjectAndInstallAsync Viewer http://127.0.0.1/packages/ sink";

// The results follow from dropping one trailing backslash and then replacing what stands after the
// last one. "C:\User\\" becomes "C:\User\", whose last part is empty, so "Profile" is added after
// User instead of replacing it. "User\" becomes "User", which has no backslash left, and stays as
// it is.
TEST(EnsureHelpersTest, ProfileDirectoryReplacesTheLastPart) {
  const struct {
    const char* user;
    const char* profile;
  } cases[] = {
      {"C:\\Data\\Corvane\\User\\", "C:\\Data\\Corvane\\Profile"},
      {"C:\\Data\\Corvane\\User", "C:\\Data\\Corvane\\Profile"},
      {"C:\\User\\\\", "C:\\User\\Profile"},
      {"User\\", "User"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ComputeProfileDir(c.user), c.profile) << c.user;
}

// A URL that ends in a slash still has a path, the directory with an empty file name. One without
// a slash has none. With an empty application path the bare file name comes out, with no backslash
// in front.
TEST(EnsureHelpersTest, LocalAssemblyPathIsTheUrlsFileInTheApplicationDirectory) {
  const struct {
    const char* application_path;
    const char* url;
    bool has_path;
    const char* path;
  } cases[] = {
      {"C:\\App", "http://h/a/product.dga", true, "C:\\App\\product.dga"},
      {"C:\\App\\", "http://h/a/product.dga", true, "C:\\App\\product.dga"},
      {"", "http://h/product.dga", true, "product.dga"},
      {"C:\\App", "http://h/a/", true, "C:\\App\\"},
      {"C:\\App", "product.dga", false, ""},
  };
  for (const auto& c : cases) {
    DeploymentSettings settings;
    settings.ApplicationPath = c.application_path;
    settings.DeploymentAssemblyURL = c.url;
    // New and empty for each row, so the row without a path also shows that nothing was written to
    // it.
    std::string path;
    EXPECT_EQ(LocalAssemblyPath(settings, &path), c.has_path) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
}

// The entries have the form the ensure list keeps, such as "viewer*2.0". A missing star and a star
// with nothing after it both give an empty version, and further stars belong to the version.
TEST(EnsureHelpersTest, EnsureEntriesSplitAtTheFirstStar) {
  const struct {
    const char* entry;
    const char* object;
    const char* version;
  } cases[] = {
      {"Viewer*2.5", "Viewer", "2.5"}, {"Viewer*", "Viewer", ""}, {"Viewer", "Viewer", ""},
      {"a*b*c", "a", "b*c"},           {"*1.0", "", "1.0"},
  };
  for (const auto& c : cases) {
    std::string object, version;
    SplitEnsureEntry(c.entry, &object, &version);
    EXPECT_EQ(object, c.object) << c.entry;
    EXPECT_EQ(version, c.version) << c.entry;
  }
}

TEST_F(EnsureTest, ErrorTextsCarryTheObjectAndTheDescribedCode) {
  // The percent sign checks that an object's name is inserted as plain text and is not read as a
  // format of its own.
  const std::string object = "Tools%s";
  const std::string not_found =
      fw::FormatResourceString(IDS_OBJECT_NOT_IN_PACKAGE, {object});
  ASSERT_NE(not_found.find("Tools%s"), std::string::npos);
  EXPECT_EQ(fw::StatusText(IDS_OBJECT_NOT_IN_PACKAGE, {object}, fw::kNoSystemError), not_found);
  EXPECT_EQ(fw::StatusText(IDS_OBJECT_NOT_IN_PACKAGE, {object}, ERROR_ACCESS_DENIED),
            not_found + "\n\n" +
                fw::FormatResourceString(IDS_ERROR_DETAIL,
                                         {fw::SystemErrorText(ERROR_ACCESS_DENIED)}));
  // The runtime carries no message table of its own.
  EXPECT_EQ(fw::DescribeError(5001), "<Unknown Error>");
  EXPECT_EQ(fw::DescribeError(0x2AAAAAAA), "<Unknown Error>");
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  // kLastError stands for the thread's last error, so it has to be set directly before; another
  // Windows call in between could replace it.
  EXPECT_EQ(fw::DescribeError(fw::kLastError), fw::SystemErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(fw::StatusText(IDS_MAIN_MESSAGE, {}, fw::kNoSystemError),
            fw::LoadResourceString(IDS_MAIN_MESSAGE));
}

TEST_F(EnsureTest, InstalledObjectIsRecordedAndNotFetched) {
  Record("Viewer", "2.5");
  Record("Runtime", "1.2");
  EXPECT_EQ(Ensure("Viewer", ""), "0 true");
  EXPECT_EQ(Ensure("viewer", "2.0"), "0 true");
  EXPECT_TRUE(g_script.calls.empty());
  // Both requests stay in the list as they were spelled: names that differ only in case are not
  // merged, and an object that is already installed is listed as well.
  EXPECT_EQ(object().settings().EnsureList, (std::vector<std::string>{"Viewer*", "viewer*2.0"}));
  EXPECT_EQ(StatusCode(), 0);
}

TEST_F(EnsureTest, MissingObjectIsInstalledWithTheControlsSettingsAndWaitedFor) {
  Record("Runtime", "1.2");
  // Without this the fake would report success but leave no record, and the control would answer
  // false with IDS_OBJECT_NOT_RECORDED.
  g_script.records_version = "2.5";
  Put(&IDeploymentSetup::put_UserDirectory, "C:\\Data\\Corvane\\User\\");
  Put(&IDeploymentSetup::put_LanguageCode, "deu");
  Put(&IDeploymentSetup::put_DeploymentSessionID, "S1");
  EXPECT_EQ(Ensure("Viewer", ""), "0 true");
  EXPECT_EQ(g_script.calls, (std::vector<std::string>{"created", kInstallViewer}));
  // Finished came through the control's own message loop before it answered.
  EXPECT_EQ(g_script.sink_calls, (std::vector<std::string>{"Progress", "Finished"}));
  EXPECT_TRUE(object().installation_finished());
  // As the environment check left it.
  EXPECT_EQ(object().settings().ApplicationPath.rfind(dir_.path(), 0), 0u);
  // The whole map is compared, so a property that the control starts or stops writing shows up
  // here. ProfileDir is derived: the control was given just the user directory.
  const std::map<std::string, std::string> expected = {
      {"InstallDir", object().settings().ApplicationPath},
      {"UserDir", "C:\\Data\\Corvane\\User\\"},
      {"ProfileDir", "C:\\Data\\Corvane\\Profile"},
      {"LanguageCode", "deu"},
      {"ProductName", "Ferroview"},
      {"ProductKey", product_},
      {"DeploymentSessionID", "S1"},
      {"DeleteTempFiles", "true"},
      {"ComponentUpdateMode", "1"},
      {"InstallFlags", "2"},
      {"CanInstallCode", "true"},
  };
  EXPECT_EQ(g_script.properties, expected);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(EnsureTest, ObjectInNoPackageAnswersFalseWithItsStatus) {
  VARIANT_BOOL exists = 7;
  EXPECT_EQ(control_->EnsureThisObjectExists(fw::ToBstr("Nothing").get(), nullptr, &exists),
            S_FALSE);
  EXPECT_EQ(exists, VARIANT_FALSE);
  EXPECT_EQ(StatusCode(), IDS_OBJECT_NOT_IN_PACKAGE);
  const std::string text = fw::FormatResourceString(IDS_OBJECT_NOT_IN_PACKAGE, {"Nothing"});
  EXPECT_EQ(boxes_, (std::vector<std::string>{Caption() + text}));
  // The lookup in the assembly fails first, so no RemoteObject is created.
  EXPECT_TRUE(g_script.calls.empty());
  // The next run starts from a clear status.
  EXPECT_TRUE(Download());
  // The unknown object was not put on the download list, so this download had nothing to do and
  // the 0 comes from the status being cleared.
  EXPECT_EQ(StatusCode(), 0);
}

// An error, then a good install in the same page: the second call is judged
// on its own and shows no old text.
TEST_F(EnsureTest, EachCallStartsFromAClearStatus) {
  Record("Runtime", "1.2");
  g_script.records_version = "2.5";
  EXPECT_EQ(Ensure("Nothing", ""), "1 false");
  EXPECT_EQ(Ensure("Viewer", ""), "0 true");
  EXPECT_EQ(StatusCode(), 0);
  EXPECT_EQ(boxes_.size(), 1u);
  // The local copy is version 2.0 and meets the request, so S_OK here also shows that the earlier
  // error does not colour the answer.
  EXPECT_EQ(control_->GetAssembly(fw::ToBstr("2.0").get()), S_OK);
}

// Outcomes that are no success, each answered false with its status: an
// installation that records nothing, a waiting form that failed, no
// RemoteObject at all.
TEST_F(EnsureTest, AnInstallThatLeavesNoRecordAnswersFalse) {
  // records_version is left empty, so the fake reports success and writes no record for Viewer.
  Record("Runtime", "1.2");
  EXPECT_EQ(Ensure("Viewer", ""), "1 false");
  EXPECT_EQ(StatusCode(), IDS_OBJECT_NOT_RECORDED);
  const std::string text = fw::FormatResourceString(IDS_OBJECT_NOT_RECORDED, {"Viewer", "viewer"});
  EXPECT_NE(text.find("viewer"), std::string::npos);
  // Shown once by DoDownload, once by the ensure, as any status.
  EXPECT_EQ(boxes_, (std::vector<std::string>{Caption() + text, Caption() + text}));
  // The record is checked in the requested version too.
  boxes_.clear();
  g_script.records_version = "2.5";
  // The fake records 2.5, which is older than the 3.0 asked for. That record stays, so the same
  // object asked for at 2.5 is then found.
  EXPECT_EQ(Ensure("Viewer", "3.0"), "1 false");
  EXPECT_EQ(StatusCode(), IDS_OBJECT_NOT_RECORDED);
  EXPECT_EQ(Ensure("Viewer", "2.5"), "0 true");
}

TEST_F(EnsureTest, AFailedWaitingFormAnswersFalseWithoutASecondBox) {
  ASSERT_TRUE(HrOk(control_->put_FullScreenGUI(VARIANT_FALSE)));
  // S_FALSE passes the SUCCEEDED macro, so the control has to tell it apart from S_OK to answer
  // false here.
  g_script.waiting_result = S_FALSE;
  ASSERT_TRUE(HrOk(control_->AddObjectToDownloadList(fw::ToBstr("A").get())));
  EXPECT_FALSE(Download());
  EXPECT_EQ(StatusCode(), IDS_INSTALL_NOT_COMPLETED);
  EXPECT_EQ(Ensure("Viewer", ""), "1 false");
  EXPECT_EQ(StatusCode(), IDS_INSTALL_NOT_COMPLETED);
  // The waiting form has shown its own outcome.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(EnsureTest, UrlOutsideTheAssemblyIsFetchedAsItStands) {
  // True although the fake has recorded nothing: an object given as a URL is not checked against
  // the component records afterwards.
  EXPECT_EQ(Ensure("http://127.0.0.1/extra/tool.cab", "1.0"), "0 true");
  EXPECT_EQ(g_script.calls,
            (std::vector<std::string>{
                "created",
                "GetObjectAndInstallAsync http://127.0.0.1/extra/tool.cab "
                "http://127.0.0.1/packages/ sink"}));
}

TEST_F(EnsureTest, ReportedErrorIsShownByDownloadAndEnsureAndAnswersFalse) {
  g_script.status_code = 1234;
  g_script.status_text = "disk full";
  EXPECT_EQ(Ensure("Viewer", ""), "1 false");
  // The code and text that came through the sink reach the page unchanged, with no status of the
  // control's own in their place.
  EXPECT_EQ(StatusCode(), 1234);
  EXPECT_EQ(boxes_, (std::vector<std::string>{Caption() + "disk full", Caption() + "disk full"}));
}

// In a page, the download's box belongs to the control's window; the box of
// the ensure step has no owner.
TEST_F(EnsureTest, OnlyTheDownloadsErrorBoxHasTheControlAsOwner) {
  std::vector<HWND> owners;
  // Replaces the hook from SetUp, so in this test the boxes are seen through their owners and
  // boxes_ stays empty.
  fw::SetMessageBoxHookForTesting([&owners](HWND owner, const std::string&, const std::string&, UINT) {
    owners.push_back(owner);
    return IDOK;
  });
  page_host::PageWindows windows;
  page_host::EmbeddedControl embedded;
  ASSERT_TRUE(windows.Create(true));
  ASSERT_TRUE(HrOk(embedded.Embed(control_.get(), windows, "https://deploy.example.com/")));
  // The control has a window once it is embedded. The handle is read before the ensure, to compare
  // with the owners seen during it.
  const HWND control_window = object().window();
  ASSERT_NE(control_window, nullptr);
  g_script.status_code = 1234;
  g_script.status_text = "disk full";
  EXPECT_EQ(Ensure("Viewer", ""), "1 false");
  EXPECT_EQ(owners, (std::vector<HWND>{control_window, nullptr}));
  embedded.Leave();
}

TEST_F(EnsureTest, DownloadListRunsInOrderAndStopsAtTheFirstShownError) {
  // Nothing has been added yet, and an empty list counts as a success.
  EXPECT_TRUE(Download());
  for (const char* object : {"A", "B"}) {
    ASSERT_TRUE(HrOk(control_->AddObjectToDownloadList(fw::ToBstr(object).get())));
  }
  EXPECT_TRUE(Download());
  EXPECT_EQ(g_script.calls,
            (std::vector<std::string>{"created", "GetObjectAndInstallAsync A http://127.0.0.1/packages/ sink",
                                      "created", "GetObjectAndInstallAsync B http://127.0.0.1/packages/ sink"}));
  // The list stays after a run.
  g_script = RemoteScript();
  g_script.status_code = 5;
  g_script.status_text = "refused";
  EXPECT_FALSE(Download());
  // "created" and the call for A; the error ended the run before B got a RemoteObject.
  EXPECT_EQ(g_script.calls.size(), 2u);
  EXPECT_EQ(boxes_, (std::vector<std::string>{Caption() + "refused"}));
  // The script still holds the error 5, so the success below shows that the list is really empty
  // and not that the error went away.
  ASSERT_TRUE(HrOk(control_->EmptyDownloadList()));
  g_script.calls.clear();
  // An empty list installs nothing and has nothing to fail.
  EXPECT_TRUE(Download());
  EXPECT_TRUE(g_script.calls.empty());
}

TEST_F(EnsureTest, WithoutFullScreenTheRemoteObjectWaitsAndTheStatusStays) {
  ASSERT_TRUE(HrOk(control_->put_FullScreenGUI(VARIANT_FALSE)));
  ASSERT_TRUE(HrOk(control_->AddObjectToDownloadList(fw::ToBstr("A").get())));
  EXPECT_TRUE(Download());
  // With FullScreenGUI off the control passes no sink, and RemoteObject has to finish before its
  // call returns.
  EXPECT_EQ(g_script.calls.back(), "GetObjectAndInstallAsync A http://127.0.0.1/packages/ no sink");
  EXPECT_TRUE(g_script.sink_calls.empty());
}

TEST_F(EnsureTest, NoRemoteObjectInstallsNothing) {
  g_script.refuse_creation = true;
  ASSERT_TRUE(HrOk(control_->AddObjectToDownloadList(fw::ToBstr("A").get())));
  EXPECT_FALSE(Download());
  EXPECT_EQ(StatusCode(), IDS_INSTALLER_NOT_STARTED);
  EXPECT_EQ(Ensure("Viewer", ""), "1 false");
  EXPECT_EQ(StatusCode(), IDS_INSTALLER_NOT_STARTED);
  EXPECT_EQ(control_->GetAssembly(nullptr), S_FALSE);
  // Starts as true, so the false below must have been written by the control. Asking is not an
  // error in itself, so the call succeeds even without a RemoteObject.
  VARIANT_BOOL exists = VARIANT_TRUE;
  EXPECT_TRUE(HrOk(control_->DoesObjectExistLocally(fw::ToBstr("A").get(), nullptr, &exists)));
  EXPECT_EQ(exists, VARIANT_FALSE);
  EXPECT_TRUE(g_script.calls.empty());
}

TEST_F(EnsureTest, DoesObjectExistLocallyAsksTheRemoteObject) {
  for (bool answer : {false, true}) {
    g_script.exists_answer = answer;
    VARIANT_BOOL exists = 7;
    EXPECT_TRUE(HrOk(control_->DoesObjectExistLocally(fw::ToBstr("Viewer").get(),
                                                      fw::ToBstr("2.5").get(), &exists)));
    EXPECT_EQ(exists, answer ? VARIANT_TRUE : VARIANT_FALSE);
  }
  EXPECT_EQ(g_script.calls.back(), "DoesObjectExistLocally Viewer 2.5");
  // The update mode is put for an installation and not for a question. The check uses count
  // because operator[] would insert the missing entry.
  EXPECT_EQ(g_script.properties.count("ComponentUpdateMode"), 0u);
  // The flags name the root at which GetAssembly recorded the assembly.
  EXPECT_EQ(g_script.properties["InstallFlags"], "2");
  ASSERT_TRUE(HrOk(control_->put_InstallationType(DEPLOY_INSTALL_TYPE_PER_USER)));
  VARIANT_BOOL exists = 7;
  EXPECT_TRUE(HrOk(control_->DoesObjectExistLocally(fw::ToBstr("Viewer").get(), nullptr, &exists)));
  EXPECT_EQ(g_script.properties["InstallFlags"], "1");
  // Asking whether an object exists leaves no entry in the list that is saved and replayed.
  EXPECT_EQ(object().settings().EnsureList.size(), 0u);
}

// The page's script runs while the control waits and may drop the last
// reference; the control stays until the call that waits returns.
TEST_F(EnsureTest, APageThatReleasesTheControlDuringTheWaitLeavesItUntilTheCallReturns) {
  g_script.status_code = 1234;
  g_script.status_text = "disk full";
  // The sink report empties control_ during the call, so the call goes through a plain pointer
  // that holds no reference. It must not be used after the call returns.
  IDeploymentSetup* control = control_.get();
  g_page_reference = &control_;
  VARIANT_BOOL exists = 7;
  const HRESULT hr = control->EnsureThisObjectExists(fw::ToBstr("Viewer").get(), nullptr, &exists);
  // The pointer leads into this fixture, so it is cleared before a later test's report could
  // follow it.
  g_page_reference = nullptr;
  EXPECT_FALSE(control_);
  EXPECT_GT(g_script.other_references, 0u);
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(exists, VARIANT_FALSE);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Ferroview: disk full", "Ferroview: disk full"}));
}

// A page that closes during the wait is told false, and the installation is
// asked to stop.
TEST_F(EnsureTest, AWaitEndedByAClosingMessageAsksTheInstallToStop) {
  Record("Runtime", "1.2");
  // Queued before the call, so the wait meets it in place of the installation's end.
  ASSERT_TRUE(::PostThreadMessageA(::GetCurrentThreadId(), WM_QUIT, 0, 0));
  EXPECT_EQ(Ensure("Viewer", ""), "1 false");
  EXPECT_EQ(StatusCode(), IDS_INSTALL_NOT_COMPLETED);
  EXPECT_TRUE(boxes_.empty());
  VARIANT_BOOL can_continue = VARIANT_TRUE;
  // This is how the installation learns that it should stop: the control, as its sink, now answers
  // that it cannot continue.
  EXPECT_TRUE(HrOk(object().get_CanContinue(&can_continue)));
  EXPECT_EQ(can_continue, VARIANT_FALSE);
  MSG message;
  // The wait left WM_QUIT in the queue. It is taken out here so that the pumping below, and later
  // tests on this thread, do not meet it. The timer of the installation is still running and its
  // report is awaited, or it would fall into another test.
  ASSERT_TRUE(::PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // The installation's own end still arrives.
  EXPECT_TRUE(fw::PumpMessagesUntil([] { return g_pending_sink == nullptr; }, 5000));
}

// The folder browser dispatches the page's messages as well.
TEST_F(EnsureTest, EnvironmentSetupHoldsTheControlWhileItAsks) {
  ASSERT_TRUE(HrOk(control_->put_PromptForApplicationPath(VARIANT_TRUE)));
  IDeploymentSetup* control = control_.get();
  ULONG references = 0;
  int asked = 0;
  // Takes the place of the folder dialog and counts references while the control is in the middle
  // of its call. Release returns the count left after the pair, which is the count as it was.
  SetFolderChoiceForTesting([&](const std::string&, std::string* folder) {
    ++asked;
    control->AddRef();
    references = control->Release();
    *folder = dir_.path();
    return true;
  });
  VARIANT_BOOL ready = VARIANT_FALSE;
  const HRESULT hr = control->MakeSureEnvironmentIsSetup(&ready);
  // The choice function captures locals of this test and must not outlive them.
  SetFolderChoiceForTesting(nullptr);
  EXPECT_TRUE(HrOk(hr));
  ASSERT_EQ(asked, 1);
  // The page's reference and the call's own.
  EXPECT_GE(references, 2u);
}

TEST_F(EnsureTest, GetAssemblyRecordsThePathAndFetchesOnlyWhenOutdated) {
  const struct {
    const char* version;
    bool fetches;
  } cases[] = {{"", true}, {"2.0", false}, {"1.5", false}, {"2.0.0.1", true}, {"3", true}};
  for (const auto& c : cases) {
    g_script.calls.clear();
    EXPECT_EQ(control_->GetAssembly(fw::ToBstr(c.version).get()), S_OK) << c.version;
    // A fetch is two entries: the creation and the installation call, in which the assembly's own
    // URL is the object.
    EXPECT_EQ(g_script.calls.size(), c.fetches ? 2u : 0u) << c.version;
  }
  EXPECT_EQ(g_script.calls.back(),
            "GetObjectAndInstallAsync http://127.0.0.1/product/product.dga "
            "http://127.0.0.1/packages/ sink");
  std::string recorded;
  EXPECT_EQ(common::GetLegacyProductString(HKEY_LOCAL_MACHINE, product_, "", "KVB", &recorded), S_OK);
  EXPECT_EQ(recorded, assembly_path_);
}

TEST_F(EnsureTest, GetAssemblyWithoutALocalCopyOrWithAnErrorFetches) {
  ::DeleteFileA(assembly_path_.c_str());
  // The same version that needed no fetch while the file was there.
  EXPECT_EQ(control_->GetAssembly(fw::ToBstr("2.0").get()), S_OK);
  EXPECT_EQ(g_script.calls.size(), 2u);
  g_script.status_code = 7;
  g_script.status_text = "gone";
  EXPECT_EQ(control_->GetAssembly(nullptr), S_FALSE);
  // One box here, against two for an ensure, since no ensure step follows the download.
  EXPECT_EQ(boxes_, (std::vector<std::string>{Caption() + "gone"}));
}

TEST_F(EnsureTest, AssemblyUrlWithoutSlashFetchesAndFindsNothing) {
  Put(&IDeploymentSetup::put_DeploymentAssemblyURL, "product.dga");
  EXPECT_EQ(control_->GetAssembly(nullptr), S_OK);
  EXPECT_EQ(Ensure("Viewer", ""), "1 false");
  EXPECT_TRUE(g_script.calls.empty());
  EXPECT_EQ(StatusCode(), IDS_OBJECT_NOT_IN_PACKAGE);
  std::string recorded;
  // A URL without a slash gives no local path, so there is none to record.
  EXPECT_NE(common::GetLegacyProductString(HKEY_LOCAL_MACHINE, product_, "", "KVB", &recorded), S_OK);
}

TEST_F(EnsureTest, SavedEnsureListIsReplayedInOrderWithoutAddingToIt) {
  Record("Runtime", "1.2");
  g_script.records_version = "2.5";
  for (const char* object : {"Tools", "Viewer"}) Ensure(object, "2.0");
  ASSERT_EQ(object().settings().EnsureList.size(), 2u);
  // A copy, because the replay works on the same list. If it went through the public ensure
  // unchanged, the two entries would grow to four.
  const std::vector<std::string> saved = object().settings().EnsureList;
  // The components are gone again.
  ::RegDeleteTreeA(HKEY_CURRENT_USER, (common::ComponentsKeyPath(product_) + "\\Tools").c_str());
  ::RegDeleteTreeA(HKEY_CURRENT_USER, (common::ComponentsKeyPath(product_) + "\\Viewer").c_str());
  g_script.calls.clear();
  boxes_.clear();
  ASSERT_TRUE(HrOk(control_->RunDoesObjectExistList()));
  EXPECT_EQ(object().settings().EnsureList, saved);
  // The order is that of the list, and the replay uses the form without a sink although
  // FullScreenGUI is on.
  EXPECT_EQ(g_script.calls,
            (std::vector<std::string>{"created",
                                      "GetObjectAndInstallAsync Tools http://127.0.0.1/packages/ no sink",
                                      "created",
                                      "GetObjectAndInstallAsync Viewer http://127.0.0.1/packages/ no sink"}));
  EXPECT_TRUE(boxes_.empty());
  // Still on after the replay, so a later call from a page waits with a sink again.
  EXPECT_TRUE(object().settings().FullScreenGUI);
}

// Runtime 1.0 is older than the assembly's 1.2 and is fetched. Viewer is current at 2.5 but is
// fetched too: its dependency is still recorded at 1.0, as the fake records nothing here. "Gone"
// comes first and does not stop the others.
TEST_F(EnsureTest, InstalledComponentsAreEnsuredAgainSilently) {
  Record("Gone", "0.5");
  Record("Runtime", "1.0");
  Record("Viewer", "2.5");
  ASSERT_TRUE(HrOk(control_->ReGetInstalledComponents()));
  // "Gone" is in no package: its status, but no message box.
  EXPECT_EQ(StatusCode(), IDS_OBJECT_NOT_IN_PACKAGE);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(g_script.calls,
            (std::vector<std::string>{"created",
                                      "GetObjectAndInstallAsync Runtime http://127.0.0.1/packages/ no sink",
                                      "created",
                                      "GetObjectAndInstallAsync Viewer http://127.0.0.1/packages/ no sink"}));
  EXPECT_TRUE(object().settings().EnsureList.empty());
  // Message boxes are back afterwards.
  Ensure("Nothing", "");
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST(EnsureWaitTest, ClosingMessagesEndTheWaitAndStayQueued) {
  const struct {
    UINT message;
    WPARAM wparam;
  } cases[] = {{WM_QUIT, 0}, {WM_DESTROY, 0}, {WM_NCDESTROY, 0}, {WM_SYSCOMMAND, SC_CLOSE}};
  for (const auto& c : cases) {
    // An ordinary message ahead of the closing one: the wait has to take this one out and go on.
    ASSERT_TRUE(::PostThreadMessageA(::GetCurrentThreadId(), fw::kWininetChunkMessage, 0, 0));
    ASSERT_TRUE(::PostThreadMessageA(::GetCurrentThreadId(), c.message, c.wparam, 0));
    // The condition is never met, so a closing message that was not recognised would keep the wait
    // from returning.
    WaitForInstallation([] { return false; });
    MSG message;
    ASSERT_TRUE(::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << c.message;
    // The closing message is now first in the queue, so the one before it was consumed. The empty
    // queue after it shows that it was left there once and not posted again.
    EXPECT_EQ(message.message, c.message);
    EXPECT_FALSE(::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << c.message;
  }
}

TEST(EnsureWaitTest, OtherMessagesAreDispatchedUntilFinished) {
  bool finished = false;
  // Static because the timer callback is a plain function pointer and a lambda with a capture does
  // not convert to one. The assignment below resets it when the test is repeated in one process.
  static int dispatched = 0;
  dispatched = 0;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) { ++dispatched; });
  ::PostThreadMessageA(::GetCurrentThreadId(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  // The condition is asked again as messages come in and holds from the third timer tick on. The
  // minimise command has the same message number as a close, so the wait must look at its
  // parameter too.
  WaitForInstallation([&] { return finished = dispatched >= 3; });
  ::KillTimer(nullptr, timer);
  EXPECT_TRUE(finished);
  MSG message;
  // A WM_SYSCOMMAND found here would mean that the minimise command was taken for a closing one
  // and left in place.
  while (::PeekMessageA(&message, nullptr, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) {
    ADD_FAILURE() << "left in the queue";
  }
}

// The decisions in the trace, in the order they were taken.
TEST_F(EnsureTest, TraceShowsEachDecision) {
  fw::RegKey voxl;
  ASSERT_TRUE(HrOk(voxl.Create(HKEY_CURRENT_USER, "Software\\Corvane\\VOXL")));
  ASSERT_TRUE(HrOk(voxl.WriteDword(kLogInstallValue, 1)));
  ::DeleteFileA(kInstallLogPath);
  control_.reset();
  // Made again once logging is switched on and the old log is gone, so the trace begins with this
  // control. The package base URL is not put this time, and the expected lines do not depend on
  // it.
  ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, control_.put_void())));
  Put(&IDeploymentSetup::put_ProductKey, product_);
  Put(&IDeploymentSetup::put_ApplicationPath, dir_.path());
  Put(&IDeploymentSetup::put_DeploymentAssemblyURL, "http://127.0.0.1/product/product.dga");
  Record("Runtime", "1.2");
  Ensure("Runtime", "");
  Ensure("Nothing", "1");
  Ensure("http://h/x.cab", "");
  control_->GetAssembly(fw::ToBstr("2.0").get());
  control_->GetAssembly(fw::ToBstr("").get());
  VARIANT_BOOL exists = VARIANT_FALSE;
  control_->DoesObjectExistLocally(fw::ToBstr("Runtime").get(), fw::ToBstr("1").get(), &exists);
  // The control is let go before the log is read, so what it writes up to its end is in the file.
  control_.reset();
  // The switch lies under the current user and not under the product, so it would go on to affect
  // other controls if it stayed.
  voxl.DeleteValue(kLogInstallValue);
  std::string decisions;
  const std::string text = ReadFileText(kInstallLogPath);
  ::DeleteFileA(kInstallLogPath);
  // Joins the lines with "|", so "a\r\nb\r\n" becomes "a|b|". Lines that start with a tab and
  // CAssemblyDatabase are left out, so the expected text holds just the control's own decisions. A
  // last line without a line end is still taken.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    if (line.rfind("\tCAssemblyDatabase", 0) != 0) decisions += line + "|";
    start = end == std::string::npos ? text.size() : end + 2;
  }
  EXPECT_EQ(decisions,
            "EnsureThisObjectExists called for object [Runtime], version []|"
            "  Object [Runtime], exists locally -- no action taken|"
            "EnsureThisObjectExists called for object [Nothing], version [1]|"
            "  Requested object [Nothing], but no package found for it (missing from Assembly?)|"
            "EnsureThisObjectExists called for object [http://h/x.cab], version []|"
            " Object [http://h/x.cab], found in package [] -- will add to download list|"
            "CDeploymentSetup::AddObjectToDownloadList called for object [http://h/x.cab]|"
            "GetAssembly called with version [2.0]|"
            "  GetAssembly was not required, exists locally|"
            "GetAssembly called with version []|"
            "  GetAssembly was required, retrieving assembly...|"
            "CDeploymentSetup::DoesObjectExistLocally called for object [Runtime], version [1]|"
            "\tCDeploymentSetup::DoesObjectExistLocally returning FALSE|");
}

}  // namespace
}  // namespace wexlor

// The deployment control through its interfaces, as a page or the launcher
// uses it: properties and their rules, its progress sink, its window in a
// page, and its object-safety answer.
#include "client-runtime/control/deployment_setup.h"

#include <objsafe.h>

#include <gtest/gtest.h>

#include <string>

#include "client-runtime/control/object_safety.h"
#include "client-runtime/resources/resource_ids.h"
#include "common/language_module.h"
#include "common/platform_family.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/message_box.h"
#include "framework/private_messages.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"
#include "testing/page-host/page_windows.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::HrOk;

// Gives each test a fresh control. Tests drive it through the COM interface in control_, as a host
// would, and use object() to look at settings and banner state directly. Tests that need a page
// derive from DeploymentSetupInPageTest instead.
class DeploymentSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The English language module supplies the texts, as in the DLL.
    ASSERT_TRUE(language_.Load("Wexlor", "eng"));
    // Created after the language module is loaded, because the main message of a new control is a
    // resource text, which StartsWithTheDefaults compares with IDS_MAIN_MESSAGE.
    ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, control_.put_void())));
  }
  // The control goes before the language module that supplies its texts. The platform family is
  // process-wide state rather than part of the fixture, so it is reset here even though only the
  // Windows 9x test overrides it; that way a failed assertion there cannot leak the override into
  // later tests.
  void TearDown() override {
    control_.reset();
    language_.reset();
    common::SetPlatformFamilyForTesting(std::nullopt);
  }

  // The downcast from the interface pointer is valid because Create makes the object in this
  // process, with no proxy in between. It needs a live control_, so it must not be used after
  // TearDown has released it.
  CDeploymentSetup& object() const { return *static_cast<CDeploymentSetup*>(control_.get()); }
  // Takes the getter as a member pointer so that tables and loops can run over many properties.
  // UniqueBstr frees the string that the getter allocates.
  std::string Text(HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*get)(BSTR*)) const {
    fw::UniqueBstr value;
    EXPECT_TRUE(HrOk((control_.get()->*get)(value.put())));
    return fw::FromBstr(value.get());
  }
  VARIANT_BOOL Flag(HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*get)(VARIANT_BOOL*)) const {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that succeeds without
    // writing its result fails the caller's comparison with either.
    VARIANT_BOOL value = 7;
    EXPECT_TRUE(HrOk((control_.get()->*get)(&value)));
    return value;
  }
  // The returned owner is a temporary at the call sites: Bstr("x").get() stays valid until the end
  // of the full expression, which covers the call it is passed to, but the raw pointer must not be
  // kept longer.
  static fw::UniqueBstr Bstr(const char* text) { return fw::ToBstr(text); }

  // Declared before control_, so destruction in reverse order also drops the control first, the
  // order that TearDown keeps.
  testing_support::LanguageModule language_;
  fw::ComPtr<IDeploymentSetup> control_;
};

TEST_F(DeploymentSetupTest, StartsWithTheDefaults) {
  EXPECT_EQ(Text(&IDeploymentSetup::get_ProductName), "Ferroview");
  EXPECT_EQ(Text(&IDeploymentSetup::get_ProductKey), "Ferroview Web Deployment");
  EXPECT_EQ(Text(&IDeploymentSetup::get_MainMessage), fw::LoadResourceString(IDS_MAIN_MESSAGE));
  // Without this check the comparison above would also pass if the text were missing and both
  // sides were empty.
  EXPECT_FALSE(Text(&IDeploymentSetup::get_MainMessage).empty());
  for (auto get : {&IDeploymentSetup::get_ApplicationPath, &IDeploymentSetup::get_Name,
                   &IDeploymentSetup::get_DeploymentSessionID,
                   &IDeploymentSetup::get_DeploymentAssemblyURL,
                   &IDeploymentSetup::get_PackageBaseURL, &IDeploymentSetup::get_LaunchURL,
                   &IDeploymentSetup::get_LanguageCode, &IDeploymentSetup::get_TraceFile}) {
    EXPECT_EQ(Text(get), "");
  }
  EXPECT_EQ(Flag(&IDeploymentSetup::get_DeleteTempFiles), VARIANT_TRUE);
  EXPECT_EQ(Flag(&IDeploymentSetup::get_CanInstallCode), VARIANT_TRUE);
  EXPECT_EQ(Flag(&IDeploymentSetup::get_SupportUninstall), VARIANT_TRUE);
  EXPECT_EQ(Flag(&IDeploymentSetup::get_SetupIsComplete), VARIANT_FALSE);
  VOXL_COMPONENT_UPDATE_MODE mode{};
  EXPECT_TRUE(HrOk(control_->get_ComponentUpdateMode(&mode)));
  EXPECT_EQ(mode, VOXL_COMPONENT_UPDATE_WHEN_NEWER);
  // Starts at a value other than the expected 0, so the first getter has to write it.
  LONG number = -5;
  EXPECT_TRUE(HrOk(control_->get_ConnectionTimeout(&number)));
  EXPECT_EQ(number, 0);
  EXPECT_TRUE(HrOk(control_->get_TransferPerformanceAsBytesPerSecond(&number)));
  EXPECT_EQ(number, 0);

  // Read from the settings object directly, which shows what the control holds without going
  // through a property getter.
  const DeploymentSettings& settings = object().settings();
  EXPECT_EQ(settings.Organization, "Corvane");
  EXPECT_EQ(settings.InstallFlags, kInstallAllUsers);
  EXPECT_TRUE(settings.FullScreenGUI);
}

TEST_F(DeploymentSetupTest, StringPropertiesKeepWhatIsSet) {
  // Pairs the setter and getter of one property, so that one loop body can check them all.
  struct Case {
    HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*put)(BSTR);
    HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*get)(BSTR*);
  } cases[] = {
      {&IDeploymentSetup::put_ApplicationPath, &IDeploymentSetup::get_ApplicationPath},
      {&IDeploymentSetup::put_DeploymentAssemblyURL, &IDeploymentSetup::get_DeploymentAssemblyURL},
      {&IDeploymentSetup::put_PackageBaseURL, &IDeploymentSetup::get_PackageBaseURL},
      {&IDeploymentSetup::put_ProductName, &IDeploymentSetup::get_ProductName},
      {&IDeploymentSetup::put_MainMessage, &IDeploymentSetup::get_MainMessage},
      {&IDeploymentSetup::put_LaunchURL, &IDeploymentSetup::get_LaunchURL},
      {&IDeploymentSetup::put_Name, &IDeploymentSetup::get_Name},
      {&IDeploymentSetup::put_TraceFile, &IDeploymentSetup::get_TraceFile},
  };
  for (const Case& c : cases) {
    // The value has a backslash, a blank and the $...$ form of a path variable. It must come back
    // unchanged: the setter stores the text as given and expands nothing.
    EXPECT_TRUE(HrOk((control_.get()->*c.put)(Bstr("C:\\Some Value $X$").get())));
    EXPECT_EQ(Text(c.get), "C:\\Some Value $X$");
    // A null BSTR is the empty string.
    EXPECT_TRUE(HrOk((control_.get()->*c.put)(nullptr)));
    EXPECT_EQ(Text(c.get), "");
  }
  // The product key and the session name one registry key each.
  const Case keys[] = {
      {&IDeploymentSetup::put_ProductKey, &IDeploymentSetup::get_ProductKey},
      {&IDeploymentSetup::put_DeploymentSessionID, &IDeploymentSetup::get_DeploymentSessionID},
  };
  for (const Case& c : keys) {
    // A good value is stored first, so the refusals below can show that a rejected put leaves the
    // earlier value in place instead of clearing or half replacing it.
    EXPECT_TRUE(HrOk((control_.get()->*c.put)(Bstr("Some Product $X$").get())));
    EXPECT_EQ(Text(c.get), "Some Product $X$");
    // Path separators, the two dot names and a control character are refused with E_INVALIDARG.
    // "Other\\Files" would otherwise reach a subkey of another product's key.
    for (const char* refused : {"\\", "Other\\Files", "a/b", ".", "..", "tab\tthere"}) {
      EXPECT_EQ((control_.get()->*c.put)(Bstr(refused).get()), E_INVALIDARG) << refused;
      EXPECT_EQ(Text(c.get), "Some Product $X$") << refused;
    }
    // Wide characters whose nearest ANSI form is a backslash or a slash.
    for (const wchar_t* lookalike : {L"a\u2216b", L"a\uFF3Cb", L"a\u2215b"}) {
      // Built with SysAllocString because Bstr() starts from narrow text, which cannot carry these
      // characters reliably.
      fw::UniqueBstr wide(::SysAllocString(lookalike));
      const HRESULT hr = (control_.get()->*c.put)(wide.get());
      const std::string stored = Text(c.get);
      // How these characters convert depends on the ANSI code page of the machine, so two outcomes
      // are accepted: the put is refused, or it succeeds and the stored text holds neither
      // separator. What must not happen is a success that leaves a real "\" or "/" in the key
      // name.
      EXPECT_TRUE(hr == E_INVALIDARG || (stored.find('\\') == std::string::npos &&
                                         stored.find('/') == std::string::npos))
          << stored;
    }
    // Null still counts as the empty string here, so a key name can be cleared although "." or "\"
    // is refused.
    EXPECT_TRUE(HrOk((control_.get()->*c.put)(nullptr)));
    EXPECT_EQ(Text(c.get), "");
  }
  EXPECT_TRUE(HrOk(control_->put_Organization(Bstr("Other Inc").get())));
  EXPECT_TRUE(HrOk(control_->put_UserDirectory(Bstr("D:\\Users\\me").get())));
  EXPECT_EQ(object().settings().Organization, "Other Inc");
  EXPECT_EQ(object().settings().UserDirectory, "D:\\Users\\me");
}

// Only VARIANT_TRUE stores true; the script engine turns a script's 1 into
// VARIANT_TRUE, a caller of the interface may pass anything.
TEST_F(DeploymentSetupTest, BooleanPropertiesStoreTrueOnlyForVariantTrue) {
  struct Case {
    HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*put)(VARIANT_BOOL);
    HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*get)(VARIANT_BOOL*);
  } cases[] = {
      {&IDeploymentSetup::put_DeleteTempFiles, &IDeploymentSetup::get_DeleteTempFiles},
      {&IDeploymentSetup::put_CanInstallCode, &IDeploymentSetup::get_CanInstallCode},
      {&IDeploymentSetup::put_SupportUninstall, &IDeploymentSetup::get_SupportUninstall},
      {&IDeploymentSetup::put_SetupIsComplete, &IDeploymentSetup::get_SetupIsComplete},
  };
  // VARIANT_TRUE is -1, all bits set. 1 and 2 are nonzero, and -2 lacks only the lowest bit, so a
  // setter that tested for nonzero or for the sign would fail these rows.
  const struct {
    VARIANT_BOOL value;
    VARIANT_BOOL stored;
  } values[] = {{VARIANT_TRUE, VARIANT_TRUE}, {1, VARIANT_FALSE}, {2, VARIANT_FALSE},
                {VARIANT_FALSE, VARIANT_FALSE}, {-2, VARIANT_FALSE}};
  for (const Case& c : cases) {
    for (const auto& v : values) {
      // Storing true first makes the false rows meaningful: a setter that ignored the second value
      // would leave true behind and be caught.
      EXPECT_TRUE(HrOk((control_.get()->*c.put)(VARIANT_TRUE)));
      EXPECT_TRUE(HrOk((control_.get()->*c.put)(v.value)));
      EXPECT_EQ(Flag(c.get), v.stored) << "value " << v.value;
    }
  }
  // FullScreenGUI is checked through the settings, so it has its own loop in place of a row in the
  // table above. Both values must turn a stored true into false.
  for (VARIANT_BOOL value : {VARIANT_BOOL(1), VARIANT_BOOL(VARIANT_FALSE)}) {
    EXPECT_TRUE(HrOk(control_->put_FullScreenGUI(VARIANT_TRUE)));
    EXPECT_TRUE(HrOk(control_->put_FullScreenGUI(value)));
    EXPECT_FALSE(object().settings().FullScreenGUI);
  }
}

TEST_F(DeploymentSetupTest, InstallationTypeChoosesTheInstallRoot) {
  // The default type and the out-of-range values 7 and -1 all lead to the all-users root; only the
  // per-user type selects the other one.
  const struct {
    long type;
    DWORD flags;
  } cases[] = {
      {DEPLOY_INSTALL_TYPE_PER_USER, kInstallPerUser},
      {DEPLOY_INSTALL_TYPE_ALL_USER, kInstallAllUsers},
      {DEPLOY_INSTALL_TYPE_DEFAULT, kInstallAllUsers},
      {7, kInstallAllUsers},
      {-1, kInstallAllUsers},
  };
  for (const auto& c : cases) {
    // From the other root, with both prompt bits, which stay.
    ASSERT_TRUE(HrOk(control_->put_PromptForUserPath(VARIANT_TRUE)));
    ASSERT_TRUE(HrOk(control_->put_PromptForApplicationPath(VARIANT_TRUE)));
    // Starting from the opposite root means the second put has to remove one root as well as set
    // the other. For the per-user row the control goes to all users first, then to per user.
    const long other = c.type == DEPLOY_INSTALL_TYPE_PER_USER ? DEPLOY_INSTALL_TYPE_ALL_USER
                                                              : DEPLOY_INSTALL_TYPE_PER_USER;
    ASSERT_TRUE(HrOk(control_->put_InstallationType(static_cast<DEPLOY_INSTALL_TYPE>(other))));
    EXPECT_TRUE(HrOk(control_->put_InstallationType(static_cast<DEPLOY_INSTALL_TYPE>(c.type))));
    // Compares the whole flag word, so a root bit left over from the first put or a lost prompt
    // bit fails the test as surely as a wrong root.
    EXPECT_EQ(object().settings().InstallFlags, c.flags | kPromptForUserPath |
                                                    kPromptForApplicationPath)
        << "type " << c.type;
  }
}

TEST_F(DeploymentSetupTest, InstallationTypeIsIgnoredOnWindows9x) {
  common::SetPlatformFamilyForTesting(common::PlatformFamily::kWindows9x);
  // The calls succeed but change nothing: the flags stay at kInstallAllUsers, the value a new
  // control starts with, whatever type is passed.
  for (long type : {0L, 1L, 2L}) {
    EXPECT_TRUE(HrOk(control_->put_InstallationType(static_cast<DEPLOY_INSTALL_TYPE>(type))));
    EXPECT_EQ(object().settings().InstallFlags, kInstallAllUsers);
  }
}

TEST_F(DeploymentSetupTest, PromptFlagsSetAndClearTheirBits) {
  const struct {
    HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*put)(VARIANT_BOOL);
    DWORD bit;
  } cases[] = {{&IDeploymentSetup::put_PromptForUserPath, kPromptForUserPath},
               {&IDeploymentSetup::put_PromptForApplicationPath, kPromptForApplicationPath}};
  // Comparing the complete flags shows that a prompt setter touches its own bit only and leaves
  // the install root alone. Putting 1 clears the bit again, since only VARIANT_TRUE counts as
  // true.
  for (const auto& c : cases) {
    EXPECT_TRUE(HrOk((control_.get()->*c.put)(VARIANT_TRUE)));
    EXPECT_EQ(object().settings().InstallFlags, kInstallAllUsers | c.bit);
    EXPECT_TRUE(HrOk((control_.get()->*c.put)(1)));
    EXPECT_EQ(object().settings().InstallFlags, kInstallAllUsers);
  }
}

// The language-module selection's answer wins over the script's value.
TEST_F(DeploymentSetupTest, LanguageCodeTakesTheUsersLanguageFirst) {
  const char* kPolicy = common::kLocalePolicyKey;
  // Removes the policy under both roots before writing, so no value from an earlier case or from
  // the user's hive takes part, then writes the list below HKEY_LOCAL_MACHINE. With null it stops
  // after the removal. The ASSERT_TRUE lines return from the lambda only; the test body goes on
  // after a failure in here.
  const auto set_available = [kPolicy](const char* available) {
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, kPolicy);
    fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, kPolicy);
    if (!available) return;
    fw::RegKey key;
    ASSERT_TRUE(HrOk(key.Create(HKEY_LOCAL_MACHINE, kPolicy)));
    ASSERT_TRUE(HrOk(key.WriteString("Available UI Languages", available)));
  };
  // Pins the user's language to German, so the expected codes do not depend on the machine that
  // runs the test.
  common::SetUserUiLanguageForTesting(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
  // With "eng deu" available, German is on the list and replaces the requested "fra". With "eng"
  // alone German is missing, so the result is "eng", still not the requested "ita". Without a
  // policy the requested text is stored as given, leading dot included.
  const struct {
    const char* available;  // null: no policy, so no language is chosen
    const char* requested;
    const char* stored;
  } cases[] = {
      {"eng deu", "fra", "deu"},
      {".eng .deu", "", "deu"},
      {"eng", "ita", "eng"},
      {nullptr, "ita", "ita"},
      {nullptr, ".ita", ".ita"},
  };
  for (const auto& c : cases) {
    set_available(c.available);
    EXPECT_TRUE(HrOk(control_->put_LanguageCode(Bstr(c.requested).get())));
    EXPECT_EQ(Text(&IDeploymentSetup::get_LanguageCode), c.stored) << c.requested;
  }
  // The registry policy and the language override outlive the fixture, and TearDown handles
  // neither, so the test puts both back itself.
  set_available(nullptr);
  common::SetUserUiLanguageForTesting(0);
}

TEST_F(DeploymentSetupTest, MembersThatOnlyAnswer) {
  // The getter reports success without writing its result, so the caller's 7 must survive the
  // call.
  VARIANT_BOOL untouched = 7;
  EXPECT_TRUE(HrOk(control_->get_WereComponentsInstalled(&untouched)));
  EXPECT_EQ(untouched, 7);
  // The put is accepted and dropped: 1234 does not come back, and the rate still reads 0. The
  // connection timeout below, by contrast, keeps its 30.
  EXPECT_TRUE(HrOk(control_->put_TransferPerformanceAsBytesPerSecond(1234)));
  LONG rate = -1;
  EXPECT_TRUE(HrOk(control_->get_TransferPerformanceAsBytesPerSecond(&rate)));
  EXPECT_EQ(rate, 0);
  EXPECT_TRUE(HrOk(control_->UninstallProduct(Bstr("Other Product").get())));
  EXPECT_TRUE(HrOk(control_->put_ConnectionTimeout(30)));
  EXPECT_TRUE(HrOk(control_->get_ConnectionTimeout(&rate)));
  EXPECT_EQ(rate, 30);
  // Without a page there is no browser to close.
  EXPECT_TRUE(HrOk(control_->CloseBrowser()));
  EXPECT_EQ(control_->get_ProductName(nullptr), E_POINTER);
}

TEST_F(DeploymentSetupTest, IsItsOwnProgressSink) {
  fw::ComPtr<IKELDEvents> sink;
  ASSERT_TRUE(HrOk(control_.Query(&sink)));
  // Starts as false, so the expected true can only come from the getter.
  VARIANT_BOOL go_on = VARIANT_FALSE;
  EXPECT_TRUE(HrOk(sink->get_CanContinue(&go_on)));
  EXPECT_EQ(go_on, VARIANT_TRUE);
  EXPECT_EQ(sink->get_CanContinue(nullptr), E_POINTER);

  EXPECT_TRUE(HrOk(sink->put_StatusCode(5003)));
  EXPECT_TRUE(HrOk(sink->put_StatusText(Bstr("no package").get())));
  LONG code = 0;
  EXPECT_TRUE(HrOk(sink->get_StatusCode(&code)));
  EXPECT_EQ(code, 5003);
  // Setting a status code and text does not end the installation; only Finished() flips the flag.
  EXPECT_FALSE(object().installation_finished());
  EXPECT_TRUE(HrOk(sink->Finished()));
  EXPECT_TRUE(object().installation_finished());

  // Without a window the banner keeps only progress and total.
  EXPECT_TRUE(HrOk(sink->Progress(KELD_DOWNLOAD_BPS, Bstr("rate").get(), 5000, 0)));
  // For KELD_DOWNLOAD_BPS the rate arrives in the progress argument. The banner takes the 5000,
  // but the text "rate" is dropped for want of a window, and the control's own rate below stays 0.
  // BannerShowsTextsAndProgress has the counterpart with a window, where the rate is kept.
  EXPECT_EQ(object().banner().progress(), 5000);
  EXPECT_EQ(object().banner().status_text(), "");
  LONG rate = -1;
  EXPECT_TRUE(HrOk(control_->get_TransferPerformanceAsBytesPerSecond(&rate)));
  EXPECT_EQ(rate, 0);

  // The sink answers IDispatch for the script-visible interface.
  fw::ComPtr<IUnknown> from_sink, from_control;
  // Compares COM identity: asking any interface of one object for IUnknown must give the same
  // pointer, so equal pointers prove that the sink is the control itself and not a helper object.
  ASSERT_TRUE(HrOk(sink.Query(&from_sink)));
  ASSERT_TRUE(HrOk(control_.Query(&from_control)));
  EXPECT_EQ(from_sink.get(), from_control.get());
}

TEST_F(DeploymentSetupTest, CorporateColourTakesTheLowByteOfEachPart) {
  EXPECT_EQ(object().banner().color(), RGB(0, 159, 57));
  // 0x1FF keeps 0xFF, 0x280 keeps 0x80, and -1, with all bits set, keeps 0xFF. Out-of-range parts
  // are cut to a byte, neither clamped nor refused.
  EXPECT_TRUE(HrOk(control_->SetCorporateColor(0x1FF, 0x280, -1)));
  EXPECT_EQ(object().banner().color(), RGB(0xFF, 0x80, 0xFF));
  EXPECT_TRUE(HrOk(control_->SetCorporateColor(12, 34, 56)));
  EXPECT_EQ(object().banner().color(), RGB(12, 34, 56));
}

// == In a page ==

class DeploymentSetupInPageTest : public DeploymentSetupTest {
 protected:
  // Creates the page's windows and activates the control in them. with_document_view decides
  // whether the control finds a browser frame to close, and location is the page address that the
  // object-safety tests vary. An ASSERT_TRUE failing in here returns from this helper only, not
  // from the calling test.
  void Embed(bool with_document_view, const std::string& location = "") {
    ASSERT_TRUE(windows_.Create(with_document_view));
    ASSERT_TRUE(HrOk(embedded_.Embed(control_.get(), windows_, location)));
  }
  // The control leaves the page while both it and the page's windows still exist; the base class
  // then releases it.
  void TearDown() override {
    embedded_.Leave();
    DeploymentSetupTest::TearDown();
  }
  // Null when the control has no window, so tests can use it both to get the handle and to check
  // that the window is gone.
  HWND ControlWindow() const {
    HWND window = nullptr;
    fw::ComPtr<IOleInPlaceObject> in_place;
    EXPECT_TRUE(HrOk(control_.Query(&in_place)));
    return in_place && SUCCEEDED(in_place->GetWindow(&window)) ? window : nullptr;
  }
  static bool Equal(const RECT& a, const RECT& b) { return ::EqualRect(&a, &b) != FALSE; }
  // A client rectangle starts at 0,0, so comparing two of them with Equal compares sizes, not
  // positions.
  static RECT ClientOf(HWND window) {
    RECT client = {};
    ::GetClientRect(window, &client);
    return client;
  }

  // Declared before embedded_, so the windows are destroyed after the embedding that uses them.
  page_host::PageWindows windows_;
  page_host::EmbeddedControl embedded_;
};

TEST_F(DeploymentSetupInPageTest, ActivatesInItsOwnChildWindowWithTheBanner) {
  Embed(true);
  EXPECT_TRUE(embedded_.site()->in_place_active());
  const HWND window = ControlWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(::GetParent(window), windows_.site());
  EXPECT_TRUE(::GetWindowLongA(window, GWL_STYLE) & WS_CHILD);
  EXPECT_TRUE(::IsWindowVisible(window));

  const HWND banner = ::GetDlgItem(window, CBannerWnd::kControlId);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner, object().banner().window());
  char name[64] = {};
  ::GetWindowTextA(banner, name, sizeof(name));
  EXPECT_STREQ(name, "SetupView");
  const LONG style = ::GetWindowLongA(banner, GWL_STYLE);
  // The mask limits the comparison to the four styles that matter here; other style bits may be
  // set without failing the test.
  EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  EXPECT_TRUE(Equal(ClientOf(banner), ClientOf(windows_.site())));

  // The container moves the control; the banner follows.
  fw::ComPtr<IOleInPlaceObject> in_place;
  ASSERT_TRUE(HrOk(control_.Query(&in_place)));
  const RECT moved = {10, 20, 310, 220};
  EXPECT_TRUE(HrOk(in_place->SetObjectRects(&moved, &moved)));
  // 310 - 10 by 220 - 20 gives 300 by 200, and the client area starts at 0,0 whatever the position
  // in the page.
  const RECT expected = {0, 0, 300, 200};
  EXPECT_TRUE(Equal(ClientOf(window), expected));
  EXPECT_TRUE(Equal(ClientOf(banner), expected));

  // It paints its background itself (the banner covers it).
  EXPECT_EQ(::SendMessageA(window, WM_ERASEBKGND, 0, 0), 1);

  // Deactivating takes the window and the banner away.
  EXPECT_TRUE(HrOk(in_place->InPlaceDeactivate()));
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(::IsWindow(banner));
  // The banner object outlives its window, so it must also drop the handle and not keep one that
  // no longer names a window.
  EXPECT_FALSE(object().banner().window());
  EXPECT_FALSE(embedded_.site()->in_place_active());
}

TEST_F(DeploymentSetupInPageTest, BannerShowsTextsAndProgress) {
  Embed(true);
  EXPECT_TRUE(HrOk(control_->put_ProductName(Bstr("Viewer Pro").get())));
  EXPECT_EQ(object().banner().product_name(), "Viewer Pro");
  EXPECT_TRUE(HrOk(control_->put_MainMessage(Bstr("Setting up $PRODUCT$").get())));
  // The banner holds the message as it was set, with $PRODUCT$ unexpanded.
  EXPECT_EQ(object().banner().message(), "Setting up $PRODUCT$");

  fw::ComPtr<IKELDEvents> sink;
  ASSERT_TRUE(HrOk(control_.Query(&sink)));
  EXPECT_TRUE(HrOk(sink->Progress(KELD_PROGRESS_DOWNLOAD, Bstr("Downloading a.dpf").get(), 3, 9)));
  EXPECT_EQ(object().banner().status_text(), "Downloading a.dpf");
  EXPECT_EQ(object().banner().progress(), 3);
  EXPECT_EQ(object().banner().total(), 9);
  // An empty message keeps the status line.
  EXPECT_TRUE(HrOk(sink->Progress(KELD_DOWNLOAD_BPS, nullptr, 20480, 0)));
  // The null text leaves the earlier status line, while the rate of 20480 carried in the progress
  // argument becomes readable through the control's property.
  EXPECT_EQ(object().banner().status_text(), "Downloading a.dpf");
  LONG rate = 0;
  EXPECT_TRUE(HrOk(control_->get_TransferPerformanceAsBytesPerSecond(&rate)));
  EXPECT_EQ(rate, 20480);

  // False stores false and shows nothing; true announces completion.
  EXPECT_TRUE(HrOk(control_->put_SetupIsComplete(VARIANT_FALSE)));
  EXPECT_EQ(object().banner().status_text(), "Downloading a.dpf");
  EXPECT_TRUE(HrOk(control_->put_SetupIsComplete(VARIANT_TRUE)));
  EXPECT_EQ(Flag(&IDeploymentSetup::get_SetupIsComplete), VARIANT_TRUE);
  EXPECT_EQ(object().banner().status_text(), fw::LoadResourceString(IDS_SETUP_COMPLETE));
  EXPECT_FALSE(object().banner().status_text().empty());
  // Completion also sets progress and total to -1, replacing the numbers of the last progress
  // call.
  EXPECT_EQ(object().banner().progress(), -1);
  EXPECT_EQ(object().banner().total(), -1);
}

TEST_F(DeploymentSetupInPageTest, CloseBrowserDestroysTheFrameOfTheDocumentView) {
  Embed(true);
  EXPECT_EQ(object().browser_frame(), windows_.frame());
  EXPECT_TRUE(HrOk(control_->CloseBrowser()));
  EXPECT_FALSE(windows_.frame_open());
  // The control's window goes down together with the frame, so the control has no window left to
  // report.
  EXPECT_FALSE(ControlWindow());
}

TEST_F(DeploymentSetupInPageTest, CloseBrowserDoesNothingOutsideADocumentView) {
  Embed(false);
  ASSERT_TRUE(ControlWindow());
  // Without a document view no frame is found, so CloseBrowser still reports success but has
  // nothing to destroy; the frame and the control's window both stay.
  EXPECT_EQ(object().browser_frame(), nullptr);
  EXPECT_TRUE(HrOk(control_->CloseBrowser()));
  EXPECT_TRUE(windows_.frame_open());
  EXPECT_TRUE(ControlWindow());
}

TEST_F(DeploymentSetupInPageTest, ForgetsAFrameThatWentAway) {
  Embed(true);
  ASSERT_EQ(object().browser_frame(), windows_.frame());
  ::DestroyWindow(windows_.frame());
  // The control must notice that the window it found earlier is gone and answer null, not return
  // the old handle. CloseBrowser then succeeds with nothing to close.
  EXPECT_EQ(object().browser_frame(), nullptr);
  EXPECT_TRUE(HrOk(control_->CloseBrowser()));
}

// A careless host drops the control while it is still active in its page.
TEST_F(DeploymentSetupInPageTest, ReleasedWhileActiveTakesItsWindowsAlong) {
  // Uses a second control instead of Embed, because control_ would hold a reference of its own.
  // Here `dropped` must be the test's only reference, so that resetting it ends the object's life.
  ASSERT_TRUE(windows_.Create(true));
  fw::ComPtr<page_host::ControlSite> site;
  site.attach(new page_host::ControlSite(windows_.site(), windows_.frame(), nullptr));
  fw::ComPtr<IOleObject> dropped;
  ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IOleObject, dropped.put_void())));
  ASSERT_TRUE(HrOk(dropped->SetClientSite(static_cast<IOleClientSite*>(site.get()))));
  RECT position = {0, 0, 200, 100};
  ASSERT_TRUE(HrOk(dropped->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                   static_cast<IOleClientSite*>(site.get()), 0, windows_.site(),
                                   &position)));
  const HWND window = ::GetWindow(windows_.site(), GW_CHILD);
  ASSERT_TRUE(window);
  const HWND banner = ::GetDlgItem(window, CBannerWnd::kControlId);
  ASSERT_TRUE(banner);
  // No deactivation and no SetClientSite(nullptr) come first, so the final release itself has to
  // take down the control's window and the banner.
  dropped.reset();
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(::IsWindow(banner));
  // The page goes on working.
  ::SendMessageA(windows_.site(), WM_SIZE, 0, MAKELPARAM(300, 200));
  EXPECT_TRUE(windows_.frame_open());
}

TEST_F(DeploymentSetupInPageTest, CancelledMessageShowsAMessageBox) {
  Embed(true);
  std::string text, caption;
  // The hook stands in for the real message box, which would block the test waiting for a user. It
  // records the text and caption and answers IDOK.
  fw::SetMessageBoxHookForTesting([&](const std::string& t, const std::string& c, UINT) {
    text = t;
    caption = c;
    return IDOK;
  });
  ::SendMessageA(ControlWindow(), fw::kCancelledMessage, 0, 0);
  // The hook holds references to the local strings above, so it has to be removed before they go
  // out of scope.
  fw::SetMessageBoxHookForTesting(nullptr);
  EXPECT_EQ(text, "Cancelled");
  EXPECT_EQ(caption, "Cancelled");
}

TEST_F(DeploymentSetupInPageTest, AnswersTheEmbeddingInterfaces) {
  Embed(true);
  fw::ComPtr<IOleObject> ole;
  ASSERT_TRUE(HrOk(control_.Query(&ole)));
  DWORD status = 0;
  EXPECT_TRUE(HrOk(ole->GetMiscStatus(DVASPECT_CONTENT, &status)));
  EXPECT_EQ(status, 131473u);
  CLSID clsid = {};
  EXPECT_TRUE(HrOk(ole->GetUserClassID(&clsid)));
  EXPECT_EQ(clsid, CLSID_DeploymentSetup);
  SIZEL extent = {1000, 500};
  EXPECT_TRUE(HrOk(ole->SetExtent(DVASPECT_CONTENT, &extent)));
  SIZEL read = {};
  EXPECT_TRUE(HrOk(ole->GetExtent(DVASPECT_CONTENT, &read)));
  EXPECT_EQ(read.cx, 1000);
  EXPECT_EQ(read.cy, 500);

  // Nothing to persist: every form loads and saves nothing and succeeds.
  fw::ComPtr<IPersistStreamInit> stream;
  ASSERT_TRUE(HrOk(control_.Query(&stream)));
  EXPECT_TRUE(HrOk(stream->InitNew()));
  // S_FALSE is the answer for "not dirty", a success code, which is why it is compared exactly and
  // not through HrOk.
  EXPECT_EQ(stream->IsDirty(), S_FALSE);
  fw::ComPtr<IPersistPropertyBag> bag;
  ASSERT_TRUE(HrOk(control_.Query(&bag)));
  EXPECT_TRUE(HrOk(bag->InitNew()));
  fw::ComPtr<IPersistStorage> storage;
  ASSERT_TRUE(HrOk(control_.Query(&storage)));
  EXPECT_TRUE(HrOk(storage->GetClassID(&clsid)));
  EXPECT_EQ(clsid, CLSID_DeploymentSetup);

  // The view draws into any device context.
  fw::ComPtr<IViewObject2> view;
  ASSERT_TRUE(HrOk(control_.Query(&view)));
  // Borrowed from the site window and handed back with ReleaseDC once both Draw calls are done.
  // The content aspect draws; the icon aspect is refused with DV_E_DVASPECT.
  const HDC dc = ::GetDC(windows_.site());
  const RECTL bounds = {0, 0, 100, 100};
  EXPECT_TRUE(HrOk(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds,
                              nullptr, nullptr, 0)));
  EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                       nullptr, 0),
            DV_E_DVASPECT);
  ::ReleaseDC(windows_.site(), dc);

  fw::ComPtr<IQuickActivate> quick;
  ASSERT_TRUE(HrOk(control_.Query(&quick)));
  QACONTAINER container = {};
  // The caller fills in cbSize of both structures before the call, as the interface requires. The
  // status returned has to agree with the one from GetMiscStatus above.
  container.cbSize = sizeof(container);
  QACONTROL answer = {};
  answer.cbSize = sizeof(answer);
  EXPECT_TRUE(HrOk(quick->QuickActivate(&container, &answer)));
  EXPECT_EQ(answer.dwMiscStatus, 131473u);

  fw::ComPtr<IProvideClassInfo2> info;
  ASSERT_TRUE(HrOk(control_.Query(&info)));
  // Starts as a GUID that is not null, so the last comparison shows that the failing call cleared
  // the output and did not leave it untouched.
  GUID events = IID_IUnknown;
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), E_FAIL);
  EXPECT_EQ(events, GUID_NULL);
}

// == Object safety ==

// The deployment sites below HKEY_LOCAL_MACHINE for one test, and the same
// names below HKEY_CURRENT_USER, which must never count.
class DeploymentSites {
 public:
  explicit DeploymentSites(std::initializer_list<const char*> machine_sites,
                           std::initializer_list<const char*> user_sites = {}) {
    // Clearing before writing keeps entries from an earlier, interrupted run out of the test. The
    // destructor clears again, also when an assertion leaves the test early.
    Clear();
    Write(HKEY_LOCAL_MACHINE, machine_sites);
    Write(HKEY_CURRENT_USER, user_sites);
  }
  ~DeploymentSites() { Clear(); }

 private:
  static void Write(HKEY root, std::initializer_list<const char*> sites) {
    // An empty list creates no key at all, so a test without user sites runs with the user key
    // absent.
    if (sites.size() == 0) return;
    fw::RegKey key;
    ASSERT_TRUE(HrOk(key.Create(root, kDeploymentSitesKey)));
    // The site is the name of the value, not its data.
    for (const char* site : sites) ASSERT_TRUE(HrOk(key.WriteString(site, "")));
  }
  static void Clear() {
    // Removes the whole key below both roots, not only the names that this object wrote.
    fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, kDeploymentSitesKey);
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, kDeploymentSitesKey);
  }
};

class ObjectSafetyTest : public DeploymentSetupInPageTest {
 protected:
  // What the control reports for IDispatch, and whether setting each option succeeds.
  struct Answer {
    DWORD supported;
    DWORD enabled;
    bool caller_settable;
    bool data_settable;
  };
  // Asks the control afresh, so a test can call it again after changing the site. It reads the
  // options for IDispatch, then tries to switch on the caller option for IDispatch and the data
  // option for IPersistPropertyBag, and records whether each attempt succeeded.
  Answer Ask() const {
    fw::ComPtr<IObjectSafety> safety;
    EXPECT_TRUE(HrOk(control_->QueryInterface(IID_IObjectSafety, safety.put_void())));
    Answer answer = {};
    EXPECT_TRUE(HrOk(safety->GetInterfaceSafetyOptions(IID_IDispatch, &answer.supported,
                                                       &answer.enabled)));
    const HRESULT caller = safety->SetInterfaceSafetyOptions(
        IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    const HRESULT data = safety->SetInterfaceSafetyOptions(
        IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA, INTERFACESAFE_FOR_UNTRUSTED_DATA);
    // Only S_OK and E_FAIL are accepted; any other code fails here and is not quietly recorded as
    // "not settable".
    EXPECT_TRUE(caller == S_OK || caller == E_FAIL) << std::hex << caller;
    EXPECT_TRUE(data == S_OK || data == E_FAIL) << std::hex << data;
    answer.caller_settable = caller == S_OK;
    answer.data_settable = data == S_OK;
    return answer;
  }
  static constexpr DWORD kBoth = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
};

TEST_F(ObjectSafetyTest, OnlyPagesOfDeploymentSitesMayScriptTheControl) {
  const DeploymentSites sites({"https://deploy.example.com", "http://*.intranet.corp:8080"},
                              {"https://user.example.com"});
  // "DEPLOY" and ":443" match because host case is ignored and 443 is the default https port.
  // "build.intranet.corp" fits the wildcard, but "intranet.corp" does not, since "*." needs a
  // label in front. The rest differ in scheme, port or host, carry user information, are listed
  // only under the user's root, or have no address.
  const struct {
    const char* location;
    bool safe;
  } cases[] = {
      {"https://deploy.example.com/setup/page.html", true},
      {"https://DEPLOY.example.com:443/", true},
      {"http://build.intranet.corp:8080/x", true},
      {"http://intranet.corp:8080/x", false},
      {"http://deploy.example.com/setup/page.html", false},
      {"https://deploy.example.com:8443/", false},
      {"https://deploy.example.com.evil.net/", false},
      {"https://deploy.example.com@evil.net/", false},
      {"https://user.example.com/", false},
      {"", false},
  };
  ASSERT_TRUE(windows_.Create(true));
  for (const auto& c : cases) {
    // The same control is embedded again for each address and leaves at the end of the pass, so
    // its answer has to follow the current page and not one remembered from an earlier row.
    ASSERT_TRUE(HrOk(embedded_.Embed(control_.get(), windows_, c.location)));
    const Answer answer = Ask();
    // On a page that is not admitted even the supported options are 0, so the host sees no safety
    // option that it could switch on.
    const DWORD expected = c.safe ? kBoth : 0;
    EXPECT_EQ(answer.supported, expected) << c.location;
    EXPECT_EQ(answer.enabled, expected) << c.location;
    EXPECT_EQ(answer.caller_settable, c.safe) << c.location;
    EXPECT_EQ(answer.data_settable, c.safe) << c.location;
    embedded_.Leave();
  }
}

TEST_F(ObjectSafetyTest, WithoutASiteOrABrowserTheControlIsUnsafe) {
  const DeploymentSites sites({"https://deploy.example.com"});
  // Not in a page at all.
  Answer answer = Ask();
  EXPECT_EQ(answer.supported, 0u);
  EXPECT_FALSE(answer.caller_settable);
  // In a page whose site offers no browser.
  ASSERT_TRUE(windows_.Create(true));
  fw::ComPtr<page_host::ControlSite> site;
  // The null last argument leaves this site without a browser, so the control cannot learn the
  // page's address and must answer as it does outside a page.
  site.attach(new page_host::ControlSite(windows_.site(), windows_.frame(), nullptr));
  fw::ComPtr<IOleObject> ole;
  ASSERT_TRUE(HrOk(control_.Query(&ole)));
  ASSERT_TRUE(HrOk(ole->SetClientSite(static_cast<IOleClientSite*>(site.get()))));
  answer = Ask();
  EXPECT_EQ(answer.supported, 0u);
  EXPECT_FALSE(answer.data_settable);
  // This site was set by hand, not through embedded_, so TearDown does not detach it; the control
  // has to let go of it here.
  ole->SetClientSite(nullptr);
}

TEST_F(ObjectSafetyTest, OtherOptionsAndInterfacesAreRefused) {
  const DeploymentSites sites({"https://deploy.example.com"});
  // A listed page, so the refusals below come from the option or the interface asked for and not
  // from the address.
  Embed(true, "https://deploy.example.com/");
  fw::ComPtr<IObjectSafety> safety;
  ASSERT_TRUE(HrOk(control_->QueryInterface(IID_IObjectSafety, safety.put_void())));
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACE_USES_DISPEX,
                                              INTERFACE_USES_DISPEX),
            E_FAIL);
  DWORD supported = 0, enabled = 0;
  // An interface outside the safety answer gives E_NOINTERFACE, distinct from the E_FAIL for an
  // option that is not offered.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled),
            E_NOINTERFACE);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
}

}  // namespace
}  // namespace wexlor

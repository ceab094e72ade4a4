// Wexlor.dll as a module: its exports, version, icons, toolbox bitmap and the
// type library that scripts and hosts read.
#include <windows.h>
#include <ocidl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "client-runtime/resources/module_resource_ids.h"
#include "common/file_version.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/library.h"
#include "framework/unique_resource.h"
#include "testing/test_support.h"
#include "wexlor.h"

namespace {

using testing_support::HrOk;

// A full path beside the test executable, so the loader does not search other directories for a
// module of the same name.
std::string ModulePath() { return testing_support::ExecutableDir() + "\\Wexlor.dll"; }

TEST(WexlorModuleTest, HasItsVersionIconsAndToolboxBitmap) {
  DWORD ms = 0, ls = 0;
  ASSERT_TRUE(common::GetFileFixedVersion(ModulePath(), &ms, &ls));
  // MAKELONG takes the low word first: (0, 10) is 0x000A0000 and (1, 0) is 1, which together read
  // as version 10.0.0.1.
  EXPECT_EQ(ms, MAKELONG(0, 10));
  EXPECT_EQ(ls, MAKELONG(1, 0));

  const fw::UniqueLibrary module = fw::LoadResourceLibrary(ModulePath());
  ASSERT_TRUE(module);
  for (int icon : {IDI_WEXLOR, IDI_BANNER}) {
    EXPECT_TRUE(::FindResourceA(module.get(), MAKEINTRESOURCEA(icon), RT_GROUP_ICON)) << icon;
    // The group found above is just a directory of images; loading one at 16 by 16 shows that an
    // image behind it can be used. Without LR_SHARED the icon belongs to the caller, hence
    // DestroyIcon.
    const HANDLE image = ::LoadImageA(module.get(), MAKEINTRESOURCEA(icon), IMAGE_ICON, 16, 16, 0);
    EXPECT_TRUE(image) << icon;
    if (image) ::DestroyIcon(static_cast<HICON>(image));
  }
  // Zero width and height without LR_DEFAULTSIZE load the bitmap at its stored size, so the check
  // for 16 by 16 is not met by scaling.
  const HANDLE bitmap = ::LoadImageA(module.get(), MAKEINTRESOURCEA(IDB_TOOLBOX), IMAGE_BITMAP, 0, 0, 0);
  ASSERT_TRUE(bitmap);
  BITMAP info = {};
  ::GetObjectA(bitmap, sizeof(info), &info);
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 16);
  ::DeleteObject(bitmap);
}

TEST(WexlorModuleTest, ServesTheControlAndUnloadsWhenNothingIsLeft) {
  fw::UniqueLibrary module = fw::LoadCodeLibrary(ModulePath());
  ASSERT_TRUE(module);
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using CanUnloadFn = HRESULT(WINAPI*)();
  // GetProcAddress returns a generic function pointer; the step through void* avoids the
  // compiler's warning about casting between unlike function types.
  const auto get_class_object = reinterpret_cast<GetClassObjectFn>(
      reinterpret_cast<void*>(::GetProcAddress(module.get(), "DllGetClassObject")));
  const auto can_unload = reinterpret_cast<CanUnloadFn>(
      reinterpret_cast<void*>(::GetProcAddress(module.get(), "DllCanUnloadNow")));
  ASSERT_TRUE(get_class_object && can_unload);
  for (const char* name : {"DllRegisterServer", "DllUnregisterServer"}) {
    EXPECT_TRUE(::GetProcAddress(module.get(), name)) << name;
  }

  EXPECT_EQ(can_unload(), S_OK);
  // This and the later pointers are declared after `module`, so when an ASSERT leaves early they
  // are released before the library is unloaded.
  fw::ComPtr<IClassFactory> factory;
  ASSERT_TRUE(HrOk(get_class_object(CLSID_DeploymentSetup, IID_IClassFactory, factory.put_void())));
  fw::ComPtr<IDeploymentSetup> control;
  ASSERT_TRUE(HrOk(factory->CreateInstance(nullptr, IID_IDeploymentSetup, control.put_void())));
  factory.reset();
  // The factory is already released, so the control alone has to keep the module loaded.
  EXPECT_EQ(can_unload(), S_FALSE);

  // Scripts reach it through the type library's dispatch ids.
  DISPID id = 0;
  // A writable array, because GetIDsOfNames takes its names as non-const LPOLESTR.
  OLECHAR name[] = L"SetupIsComplete";
  LPOLESTR names[] = {name};
  ASSERT_TRUE(HrOk(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)));
  EXPECT_EQ(id, 28);
  // Hosts find the control's class in the same library.
  fw::ComPtr<IProvideClassInfo> class_info;
  ASSERT_TRUE(HrOk(control->QueryInterface(IID_IProvideClassInfo, class_info.put_void())));
  fw::ComPtr<ITypeInfo> coclass;
  ASSERT_TRUE(HrOk(class_info->GetClassInfo(coclass.put())));
  TYPEATTR* type = nullptr;
  ASSERT_TRUE(HrOk(coclass->GetTypeAttr(&type)));
  EXPECT_EQ(type->guid, CLSID_DeploymentSetup);
  EXPECT_EQ(type->typekind, TKIND_COCLASS);
  // The attributes belong to the type information and must be given back through it before
  // `coclass` is reset.
  coclass->ReleaseTypeAttr(type);
  coclass.reset();
  class_info.reset();
  control.reset();
  // S_OK needs the references above gone first; one still held, or one leaked inside the module,
  // would make this S_FALSE.
  EXPECT_EQ(can_unload(), S_OK);
  // An interface identifier is no class the module serves. `factory` was reset above, so it is
  // empty when it is passed again.
  EXPECT_EQ(get_class_object(IID_IRemoteObject, IID_IClassFactory, factory.put_void()),
            CLASS_E_CLASSNOTAVAILABLE);
}

// Scripts and hosts rely on these numbers and identifiers; they never change.
TEST(WexlorModuleTest, TypeLibraryDeclaresTheRuntimesInterfaces) {
  fw::ComPtr<ITypeLib> library;
  const std::wstring path = fw::Widen(ModulePath());
  // REGKIND_NONE reads the library without registering it, so the test leaves the machine's
  // registration alone.
  ASSERT_TRUE(HrOk(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put())));
  TLIBATTR* attributes = nullptr;
  ASSERT_TRUE(HrOk(library->GetLibAttr(&attributes)));
  EXPECT_EQ(attributes->guid, LIBID_WexlorLib);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  library->ReleaseTLibAttr(attributes);
  fw::UniqueBstr help;
  // Index -1 asks for the documentation of the library itself rather than of one of its types.
  ASSERT_TRUE(HrOk(library->GetDocumentation(-1, nullptr, help.put(), nullptr, nullptr)));
  EXPECT_STREQ(help.get(), L"Wexlor 1.0 Type Library");

  // Written out as a literal, so a changed header constant fails here even if the type library
  // changed along with it.
  const CLSID remote_object = {0xAED49E84, 0x1FF4, 0x405D,
                               {0xAB, 0x28, 0x76, 0xA9, 0x30, 0x80, 0xCC, 0x4D}};
  EXPECT_EQ(CLSID_RemoteObject, remote_object);
  // A selection of members, not the full interfaces. Numbers count per interface: CanInstallCode
  // is 55 in one and 18 in another, so each row names its interface.
  const struct {
    const GUID& guid;
    const wchar_t* member;
    MEMBERID id;
  } members[] = {
      {IID_IDeploymentSetup, L"AddObjectToDownloadList", 2},
      {IID_IDeploymentSetup, L"EnsureThisObjectExists", 8},
      {IID_IDeploymentSetup, L"MainMessage", 29},
      {IID_IDeploymentSetup, L"CloseBrowser", 44},
      {IID_IDeploymentSetup, L"CanInstallCode", 55},
      {IID_IKELDEvents, L"StatusText", 5},
      {IID_IDeploymentAssemblyDatabase, L"GlobalAssemblyPath", 2},
      {IID_IDeploymentSessions, L"CopyDeploymentSession", 3},
      {IID_IDeploymentHTTPFetcher, L"ApplicationName", 8},
      {IID_IRemoteObject, L"GetObjectAndInstallAsync", 3},
      {IID_IRemoteObject, L"CanInstallCode", 18},
      {IID_IDeploymentSetupSA, L"PerformSetup", 2},
  };
  for (const auto& m : members) {
    fw::ComPtr<ITypeInfo> info;
    ASSERT_TRUE(HrOk(library->GetTypeInfoOfGuid(m.guid, info.put()))) << m.member;
    // No row expects 0, so a lookup that fails also fails the comparison below.
    MEMBERID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(m.member);
    EXPECT_TRUE(HrOk(info->GetIDsOfNames(&name, 1, &id))) << m.member;
    EXPECT_EQ(id, m.id) << m.member;
  }
  // The last two are event interfaces, not classes; for all of these the test asks just whether
  // the library describes them.
  for (const GUID* coclass : {&CLSID_DeploymentSetup, &CLSID_DeploymentAssemblyDatabase,
                              &CLSID_DeploymentAssemblyItem, &CLSID_DeploymentSessions,
                              &CLSID_DeploymentHTTPFetcher, &CLSID_RemoteObject,
                              &CLSID_DeploymentSetupSA, &DIID__IDeploymentHTTPFetcherEvents,
                              &DIID__IDeploymentSetupSAEvents}) {
    fw::ComPtr<ITypeInfo> info;
    EXPECT_TRUE(HrOk(library->GetTypeInfoOfGuid(*coclass, info.put())));
  }
}

}  // namespace

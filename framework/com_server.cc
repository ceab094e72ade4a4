/*
 * Implements the DLL's COM entry points from the class table in Module::info(). Activation looks
 * up a CLSID in that table and wraps the entry in a ClassFactory, whose CreateInstance calls the
 * entry's create function. Registration walks the same table, writing each class's keys under
 * HKEY_CLASSES_ROOT and then the type library; unregistration removes them. Registering stops at
 * the first failure, while unregistering carries on and reports the first one.
 */
#include "framework/com_server.h"

#include <new>
#include <string>

#include "framework/bstr.h"
#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "framework/hresult.h"
#include "framework/module.h"
#include "framework/reg_key.h"

namespace fw {

std::string GuidText(const GUID& guid) {
  // The braced GUID form takes 38 characters plus a terminator, so 40 is enough.
  wchar_t text[40] = {};
  ::StringFromGUID2(guid, text, 40);
  return Narrow(text, wcslen(text));
}

HRESULT WriteKey(const std::string& path, const std::string& name, const std::string& value) {
  RegKey key;
  PROPAGATE_HR(key.Create(HKEY_CLASSES_ROOT, path, KEY_WRITE));
  return key.WriteString(name, value);
}

namespace {

// Holds a module lock through UnknownImpl for as long as a client keeps the factory. It refers to
// its ClassEntry without copying it, so the class table must outlive every factory.
class ClassFactory : public UnknownImpl<IClassFactory> {
 public:
  explicit ClassFactory(const ClassEntry& entry) : entry_(entry) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    COM_METHOD_GUARD_BEGIN
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return entry_.create(iid, out);
    COM_METHOD_GUARD_END
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    COM_METHOD_GUARD_BEGIN
    lock ? Module::Lock() : Module::Unlock();
    return S_OK;
    COM_METHOD_GUARD_END
  }

 protected:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IUnknown || iid == IID_IClassFactory ? static_cast<IClassFactory*>(this)
                                                           : nullptr;
  }

 private:
  const ClassEntry& entry_;
};

// Writes the keys of one class. A prog_id of "Lib.Thing" gives "Lib.Thing.1" as the versioned
// name, and CurVer under "Lib.Thing" points to it. There is no rollback: a failure returns at once
// and leaves the keys already written. UnregisterServer derives the same names on its own, so a
// new top-level key here needs a matching removal there.
HRESULT RegisterClass(const ClassEntry& entry, const std::string& module_path,
                      const std::string& library) {
  const std::string clsid = GuidText(*entry.clsid);
  const std::string independent = entry.prog_id;
  const std::string versioned = independent + ".1";
  const std::string class_key = "CLSID\\" + clsid;

  const ControlRegistration* control = entry.control;

  PROPAGATE_HR(WriteKey(versioned, "", entry.description));
  PROPAGATE_HR(WriteKey(versioned + "\\CLSID", "", clsid));
  // An additional versioned name for the same CLSID; CurVer and ProgID keep pointing to the ".1"
  // name.
  if (control && control->second_versioned_prog_id) {
    const std::string second = control->second_versioned_prog_id;
    PROPAGATE_HR(WriteKey(second, "", entry.description));
    PROPAGATE_HR(WriteKey(second + "\\CLSID", "", clsid));
  }
  PROPAGATE_HR(WriteKey(independent, "", control ? control->independent_description
                                                 : entry.description));
  PROPAGATE_HR(WriteKey(independent + "\\CLSID", "", clsid));
  PROPAGATE_HR(WriteKey(independent + "\\CurVer", "", versioned));
  PROPAGATE_HR(WriteKey(class_key, "", entry.description));
  PROPAGATE_HR(WriteKey(class_key + "\\ProgID", "", versioned));
  PROPAGATE_HR(WriteKey(class_key + "\\VersionIndependentProgID", "", independent));
  PROPAGATE_HR(WriteKey(class_key + "\\Programmable", "", ""));
  PROPAGATE_HR(WriteKey(class_key + "\\InprocServer32", "", module_path));
  PROPAGATE_HR(WriteKey(class_key + "\\InprocServer32", "ThreadingModel",
                        entry.surrogate_app_id ? "Both" : "Apartment"));
  PROPAGATE_HR(WriteKey(class_key + "\\TypeLib", "", library));
  // The class's AppID value links it to the AppID key, where DllSurrogate lets COM host this DLL
  // in a separate process.
  if (entry.surrogate_app_id) {
    const std::string app_id = GuidText(*entry.surrogate_app_id);
    PROPAGATE_HR(WriteKey(class_key, "AppID", app_id));
    PROPAGATE_HR(WriteKey("AppID\\" + app_id, "", entry.description));
    PROPAGATE_HR(WriteKey("AppID\\" + app_id, "DllSurrogate", ""));
  }
  // The remaining keys apply only to controls.
  if (!control) return S_OK;
  PROPAGATE_HR(WriteKey(class_key + "\\Control", "", ""));
  PROPAGATE_HR(WriteKey(class_key + "\\ToolboxBitmap32", "",
                        module_path + ", " + std::to_string(control->toolbox_bitmap)));
  PROPAGATE_HR(WriteKey(class_key + "\\MiscStatus", "", "0"));
  PROPAGATE_HR(WriteKey(class_key + "\\MiscStatus\\1", "", std::to_string(control->misc_status)));
  return WriteKey(class_key + "\\Version", "", control->version);
}

HRESULT RegisterTypeLibrary(const std::string& module_path) {
  const std::wstring path = Widen(module_path);
  ComPtr<ITypeLib> library;
  // REGKIND_NONE loads the library without registering it as a side effect, leaving that to the
  // explicit call below, whose result is returned.
  PROPAGATE_HR(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()));
  return ::RegisterTypeLib(library.get(), const_cast<wchar_t*>(path.c_str()), nullptr);
}

HRESULT UnregisterTypeLibrary(const GUID& library) {
  // Names version 1.0, neutral locale, 64-bit; a type library with another version number would
  // not be matched by this call.
  const HRESULT hr = ::UnRegisterTypeLib(library, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
  // A library that is not registered counts as done, so unregistering twice does not fail here.
  return hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED ? S_FALSE : hr;
}

}  // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const ModuleInfo& info = Module::info();
  for (size_t i = 0; i < info.class_count; ++i) {
    if (*info.classes[i].clsid != clsid) continue;
    // The factory starts with one reference. QueryInterface adds the caller's, and the Release
    // after it drops the first, so an unsupported `iid` destroys the factory again.
    ClassFactory* factory = new (std::nothrow) ClassFactory(info.classes[i]);
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() { return Module::CanUnload() ? S_OK : S_FALSE; }

BOOL HandleDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved,
                   void (*start_up)(HINSTANCE), void (*shut_down)()) try {
  // A non-null `reserved` on detach means the process is ending, so cleanup is skipped and left to
  // the system; it runs only when the DLL is unloaded from a live process. An exception from
  // `start_up` turns into FALSE, which makes the load fail.
  if (reason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(instance);
    start_up(instance);
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // Runs before Module::Shutdown, so the hook still finds the module state in place.
    if (shut_down) shut_down();
    Module::Shutdown();
  }
  return TRUE;
} catch (...) {
  return FALSE;
}

HRESULT RegisterServer() {
  const ModuleInfo& info = Module::info();
  const std::string module_path = Module::FilePath();
  const std::string library = GuidText(*info.type_library);
  for (size_t i = 0; i < info.class_count; ++i) {
    // The type library comes last, so it is registered only once every class has succeeded.
    PROPAGATE_HR(RegisterClass(info.classes[i], module_path, library));
  }
  return RegisterTypeLibrary(module_path);
}

HRESULT UnregisterServer() {
  const ModuleInfo& info = Module::info();
  HRESULT result = S_OK;
  // Keeps the first failure but lets the later removals run, so one stubborn key does not leave
  // the others behind.
  auto remove = [&result](const std::string& path) {
    const HRESULT hr = RegKey::DeleteTree(HKEY_CLASSES_ROOT, path);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  };
  for (size_t i = 0; i < info.class_count; ++i) {
    const ClassEntry& entry = info.classes[i];
    remove(std::string(entry.prog_id) + ".1");
    if (entry.control && entry.control->second_versioned_prog_id) {
      remove(entry.control->second_versioned_prog_id);
    }
    remove(entry.prog_id);
    remove("CLSID\\" + GuidText(*entry.clsid));
    if (entry.surrogate_app_id) remove("AppID\\" + GuidText(*entry.surrogate_app_id));
  }
  const HRESULT hr = UnregisterTypeLibrary(*info.type_library);
  // A class key failure takes precedence over a type library failure, and the S_FALSE of an absent
  // library becomes S_OK.
  return FAILED(result) ? result : (FAILED(hr) ? hr : S_OK);
}

}  // namespace fw

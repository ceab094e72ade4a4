// The module state of one DLL: its instance, its resource handle (the
// language module), its lock count, its COM classes and their type info.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "framework/unique_resource.h"

namespace fw {

// What a class that is an ActiveX control registers besides the keys of
// every class.
struct ControlRegistration {
  const char* independent_description;  // of the version-independent ProgID
  const char* second_versioned_prog_id;  // also names the class; may be null
  DWORD misc_status;                     // MiscStatus\1; MiscStatus itself is "0"
  int toolbox_bitmap;                    // ToolboxBitmap32: "<module path>, <id>"
  const char* version;                   // Version
};

// One COM class of the module. ProgIDs are `prog_id` and `prog_id` + ".1".
struct ClassEntry {
  const CLSID* clsid;
  const char* prog_id;      // version-independent, e.g. "Tarvik.KELDEvents"
  const char* description;  // default value of the ProgID and class keys
  HRESULT (*create)(REFIID iid, void** out);
  const ControlRegistration* control = nullptr;  // null: not a control
  // Set: threading model "Both", and this application identifier with an
  // empty DllSurrogate so that the class can run in the system's surrogate.
  const GUID* surrogate_app_id = nullptr;
};

struct ModuleInfo {
  const ClassEntry* classes;
  size_t class_count;
  const GUID* type_library;
};

class Module {
 public:
  // Called from DllMain on process attach and detach.
  static void Initialize(HINSTANCE instance, const ModuleInfo& info);
  static void Shutdown();

  static HINSTANCE instance();
  static const ModuleInfo& info();
  static std::string FilePath();

  // Where string and dialog resources are read: the language module once
  // loaded, the module itself otherwise.
  static HINSTANCE resource_handle();
  static void SetResourceHandle(HINSTANCE handle);
  // Takes ownership of the language module (a resource-only module) and
  // makes it the resource handle; Shutdown frees it. A null one changes
  // nothing.
  static void AdoptLanguageModule(UniqueLibrary module);

  static void Lock();
  static void Unlock();
  static bool CanUnload();

  // Type info of `iid` from the type library embedded in the module; the
  // module keeps the reference. Null when the library cannot be loaded.
  static ITypeInfo* TypeInfoOf(REFIID iid);
};

}  // namespace fw

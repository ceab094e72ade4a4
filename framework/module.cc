/*
 * Keeps the DLL's state in one object behind static functions, set up by Initialize and wound down
 * by Shutdown. Resource lookups use the handle last set, or the module itself when there is none.
 * Type info is loaded on first request and cached. The mutex guards just the type library and that
 * cache; the lock count relies on interlocked operations.
 */
#include "framework/module.h"

#include <map>
#include <mutex>

#include "framework/bstr.h"
#include "framework/com_ptr.h"

namespace fw {
namespace {

struct GuidLess {
  // Byte order, not the printed order of a GUID; the map just needs a consistent one.
  bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct ModuleState {
  HINSTANCE instance = nullptr;
  HINSTANCE resources = nullptr;
  UniqueLibrary language_module;
  ModuleInfo info{};
  LONG locks = 0;
  std::mutex type_info_mutex;
  ComPtr<ITypeLib> type_library;
  std::map<GUID, ComPtr<ITypeInfo>, GuidLess> type_infos;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

}  // namespace

void Module::Initialize(HINSTANCE instance, const ModuleInfo& info) {
  ModuleState& s = State();
  s.instance = instance;
  s.resources = instance;
  s.info = info;
}

void Module::Shutdown() {
  ModuleState& s = State();
  // The handle is pointed back at the module before the language module is freed, so that it does
  // not dangle.
  if (s.language_module) {
    s.resources = s.instance;
    s.language_module.reset();
  }
  std::lock_guard<std::mutex> lock(s.type_info_mutex);
  s.type_infos.clear();
  s.type_library.reset();
}

HINSTANCE Module::instance() {
  HINSTANCE instance = State().instance;
  return instance ? instance : ::GetModuleHandleA(nullptr);
}

const ModuleInfo& Module::info() { return State().info; }

std::string Module::FilePath() {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(instance(), path, MAX_PATH);
  // A path cut off at MAX_PATH reports that length and is returned as empty, as is a failure.
  return std::string(path, length < MAX_PATH ? length : 0);
}

HINSTANCE Module::resource_handle() {
  HINSTANCE resources = State().resources;
  return resources ? resources : instance();
}

void Module::SetResourceHandle(HINSTANCE handle) { State().resources = handle; }

void Module::AdoptLanguageModule(UniqueLibrary module) {
  if (!module) return;
  ModuleState& s = State();
  s.resources = module.get();
  s.language_module = std::move(module);
}

void Module::Lock() { ::InterlockedIncrement(&State().locks); }
void Module::Unlock() { ::InterlockedDecrement(&State().locks); }
bool Module::CanUnload() { return State().locks == 0; }

ITypeInfo* Module::TypeInfoOf(REFIID iid) {
  ModuleState& s = State();
  std::lock_guard<std::mutex> lock(s.type_info_mutex);
  auto found = s.type_infos.find(iid);
  // The caller gets a borrowed pointer; the cache's reference lasts until Shutdown.
  if (found != s.type_infos.end()) return found->second.get();
  if (!s.type_library) {
    const std::wstring path = Widen(FilePath());
    // REGKIND_NONE loads without registering. A failure is not remembered, so the next call tries
    // again.
    if (FAILED(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, s.type_library.put()))) return nullptr;
  }
  ComPtr<ITypeInfo> info;
  if (FAILED(s.type_library->GetTypeInfoOfGuid(iid, info.put()))) return nullptr;
  ITypeInfo* raw = info.get();
  s.type_infos.emplace(iid, std::move(info));
  return raw;
}

}  // namespace fw

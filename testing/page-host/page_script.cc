/*
 * Runs a piece of JScript through the Active Scripting interfaces and reports what goes wrong as
 * lines of text. RunPageScript creates the engine, gives it a ScriptSite, announces the named
 * items, hands over the code and then connects the engine, which sets the code running. During the
 * run the engine calls back into the site to resolve item names and to deliver errors. The site's
 * failed flag then decides the outcome together with the HRESULTs.
 */
#include "testing/page-host/page_script.h"

#include <activscp.h>

#include "framework/bstr.h"
#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "framework/strings.h"

namespace page_host {
namespace {

// The engine's view of its host. It keeps references to the items and the report function, not
// copies, so both must live until the engine is closed.
class ScriptSite : public fw::UnknownImpl<IActiveScriptSite, IActiveScriptSiteWindow> {
 public:
  ScriptSite(const std::vector<NamedItem>& items, HWND window,
             const std::function<void(const std::string&)>& report)
      : items_(items), window_(window), report_(report) {}

  bool failed() const { return failed_; }

  // IActiveScriptSite
  HRESULT STDMETHODCALLTYPE GetLCID(LCID* lcid) override {
    if (!lcid) return E_POINTER;
    *lcid = ::GetUserDefaultLCID();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item,
                                        ITypeInfo** info) override {
    // Cleared first, so that an unknown name or a mask that asks for something else leaves null
    // rather than garbage.
    if (item) *item = nullptr;
    if (info) *info = nullptr;
    for (const NamedItem& named : items_) {
      // The comparison is case-sensitive, as names in JScript are.
      if (named.name != name) continue;
      if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
        *item = named.object;
        // The engine receives a reference of its own and releases it; the item list merely borrows
        // the object.
        named.object->AddRef();
      }
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    // Kept apart from the HRESULT of the run, so that RunPageScript can tell an error already
    // reported here from a failure of the engine.
    failed_ = true;
    EXCEPINFO exception = {};
    error->GetExceptionInfo(&exception);
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    error->GetSourcePosition(&context, &line, &column);
    std::string description = fw::FromBstr(exception.bstrDescription);
    // An error without a description is shown by its code, for example "0x80004005".
    if (description.empty()) {
      description = fw::FormatText("0x%08lx", static_cast<unsigned long>(exception.scode));
    }
    report_(fw::FormatText("script error, line %lu: %s", line + 1, description.c_str()));
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

  // IActiveScriptSiteWindow
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = window_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

 protected:
  void* FindInterface(REFIID iid) override {
    // Both base interfaces derive from IUnknown, so one must be picked, and the same one each
    // time, to keep the object's COM identity stable.
    if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) {
      return static_cast<IActiveScriptSite*>(this);
    }
    if (iid == IID_IActiveScriptSiteWindow) return static_cast<IActiveScriptSiteWindow*>(this);
    return nullptr;
  }

 private:
  const std::vector<NamedItem>& items_;
  const HWND window_;
  const std::function<void(const std::string&)>& report_;
  bool failed_ = false;
};

}  // namespace

bool RunPageScript(const std::wstring& code, const std::vector<NamedItem>& items, HWND window,
                   const std::function<void(const std::string&)>& report) {
  // Reports the failed step and yields false, so that each caller can return it directly.
  auto fail = [&report](const char* step, HRESULT hr) {
    report(fw::FormatText("script engine: %s failed, 0x%08lx", step, static_cast<unsigned long>(hr)));
    return false;
  };
  CLSID jscript;
  HRESULT hr = ::CLSIDFromProgID(L"JScript", &jscript);
  if (FAILED(hr)) return fail("finding JScript", hr);
  fw::ComPtr<IActiveScript> engine;
  hr = ::CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                          engine.put_void());
  if (FAILED(hr)) return fail("creating JScript", hr);
  fw::ComPtr<IActiveScriptParse> parser;
  hr = engine.Query(&parser);
  if (FAILED(hr)) return fail("IActiveScriptParse", hr);

  fw::ComPtr<ScriptSite> site;
  site.attach(new ScriptSite(items, window, report));
  hr = engine->SetScriptSite(static_cast<IActiveScriptSite*>(site.get()));
  // The engine must have its site and be initialized before it takes items or code. After the
  // first failure the remaining steps are skipped and hr keeps that failure.
  if (SUCCEEDED(hr)) hr = parser->InitNew();
  for (const NamedItem& item : items) {
    // Visible items become global names in the script; the engine asks GetItemInfo for the object
    // behind a name.
    if (SUCCEEDED(hr)) hr = engine->AddNamedItem(item.name.c_str(), SCRIPTITEM_ISVISIBLE);
  }
  if (FAILED(hr)) {
    engine->Close();
    return fail("preparing the engine", hr);
  }
  EXCEPINFO exception = {};
  // The engine is only initialized at this point, so the code is queued and runs on the change of
  // state below.
  hr = parser->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE,
                               nullptr, &exception);
  if (SUCCEEDED(hr)) hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
  // Makes the engine let go of the site and the items, which are borrowed and may go away once
  // this function returns.
  engine->Close();
  ::SysFreeString(exception.bstrSource);
  ::SysFreeString(exception.bstrDescription);
  ::SysFreeString(exception.bstrHelpFile);
  // OnScriptError has already reported this one; going on to `fail` could add a second line for
  // the same error.
  if (site->failed()) return false;
  return SUCCEEDED(hr) || fail("running the script", hr);
}

}  // namespace page_host

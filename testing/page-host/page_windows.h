// The windows of a browser showing a page, and a control embedded in place
// in them the way a browser embeds one.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "framework/com_ptr.h"
#include "testing/page-host/browser.h"
#include "testing/page-host/control_site.h"

namespace page_host {

// Class of the browser's document view, the parent of the site window.
inline constexpr char kDocumentViewClass[] = "Shell DocObject View";
// Window name of the control's banner.
inline constexpr char kBannerName[] = "SetupView";

// The first descendant of `parent`, depth first, whose window text is
// `name`; null when there is none.
HWND FindNamedDescendant(HWND parent, const char* name);

// The top frame, the document view and the site window that holds the
// control; without the document view the site window is a child of the frame.
class PageWindows {
 public:
  PageWindows() = default;
  ~PageWindows();
  PageWindows(const PageWindows&) = delete;
  PageWindows& operator=(const PageWindows&) = delete;

  // False when a window cannot be created.
  bool Create(bool with_document_view);

  HWND frame() const { return frame_; }
  HWND view() const { return view_; }
  HWND site() const { return site_; }
  // False once the frame has been destroyed (for example by the control).
  bool frame_open() const { return ::IsWindow(frame_) != FALSE; }

 private:
  HWND frame_ = nullptr;
  HWND view_ = nullptr;
  HWND site_ = nullptr;
};

// A control in place in a page: client site set, then in-place activated in
// the site window. Leaving it deactivates and closes the control.
class EmbeddedControl {
 public:
  EmbeddedControl() = default;
  ~EmbeddedControl() { Leave(); }
  EmbeddedControl(const EmbeddedControl&) = delete;
  EmbeddedControl& operator=(const EmbeddedControl&) = delete;

  // Creates the page's browser (at `location`, "" for none) and site for
  // `windows`, gives the control its site and activates it in place.
  HRESULT Embed(IUnknown* control, const PageWindows& windows, const std::string& location);
  void Leave();

  ControlSite* site() const { return site_.get(); }
  PageBrowser* browser() const { return browser_.get(); }

 private:
  fw::ComPtr<IOleObject> control_;
  fw::ComPtr<PageBrowser> browser_;
  fw::ComPtr<ControlSite> site_;
};

// Asks the control, as a browser does before any script touches it or any
// data initializes it, whether it is safe for both. False when it says no
// or has no object-safety interface.
bool ControlIsSafe(IUnknown* control);

}  // namespace page_host

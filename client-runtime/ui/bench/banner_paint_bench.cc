// Figures for the banner: a whole repaint, a progress report with the
// repaint it causes, and what many of them leave behind in GDI objects and
// memory.
//   wine wexlor_banner_bench.exe [reports]
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client-runtime/ui/banner_window.h"
#include "framework/library.h"
#include "framework/module.h"
#include "framework/unique_resource.h"
#include "tarvik.h"

namespace {

// The parent is a popup without a border, so this is also the banner's client size, on which
// InvalidShare relies.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

size_t WorkingSetKb() {
  PROCESS_MEMORY_COUNTERS counters = {};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return counters.WorkingSetSize / 1024;
}

DWORD GdiObjects() { return ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS); }

// Share of the client area that is waiting to be repainted.
double InvalidShare(HWND window) {
  // The update rectangle bounds all that is waiting, and stays empty when nothing is.
  RECT update = {};
  ::GetUpdateRect(window, &update, FALSE);
  // For the progress line, 680 x 20 of 800 x 600 pixels, this gives 2.8. The leading 100.0 keeps
  // the arithmetic in floating point.
  return 100.0 * (update.right - update.left) * (update.bottom - update.top) /
         (kWidth * kHeight);
}

}  // namespace

int main(int argc, char** argv) {
  const int reports = argc > 1 ? std::atoi(argv[1]) : 5000;
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  // Keeps the trailing backslash. Without one in the path, npos + 1 is 0 and the folder becomes
  // empty, which leaves a relative name.
  folder.resize(folder.rfind('\\') + 1);
  // The banner loads its strings while it paints, so this library must stay loaded as long as
  // `banner` is in use; declared earlier, it is released later.
  const fw::UniqueLibrary language = fw::LoadResourceLibrary(folder + "Wexlor.eng.nls");
  fw::Module::SetResourceHandle(language.get());

  const HWND parent = ::CreateWindowExA(0, "Static", "Banner bench", WS_POPUP | WS_VISIBLE, 0, 0,
                                        kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
  wexlor::CBannerWnd banner;
  if (!parent || !banner.Create(parent)) {
    std::fprintf(stderr, "cannot create the banner\n");
    return 1;
  }
  banner.SetMessage("Please wait while $PRODUCT$ sets up its components on this computer.");
  banner.SetProductName("Ferroview");
  ::UpdateWindow(banner.window());
  // Taken after the first paint, so that the fonts, brushes and the icon loaded on first drawing
  // do not count as growth.
  const DWORD gdi_before = GdiObjects();
  const size_t memory_before = WorkingSetKb();

  constexpr int kRepaints = 500;
  auto start = std::chrono::steady_clock::now();
  // UpdateWindow sends WM_PAINT straight to the window procedure, so each turn includes its
  // complete repaint and no message loop is needed.
  for (int i = 0; i < kRepaints; ++i) {
    ::InvalidateRect(banner.window(), nullptr, FALSE);
    ::UpdateWindow(banner.window());
  }
  const double repaint_us = MicrosecondsSince(start) / kRepaints;

  double share = 0;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < reports; ++i) {
    // Every hundredth report carries the text, but it is the same each time, so only the first one
    // repaints the status line.
    banner.Progress(KELD_PROGRESS_DOWNLOAD, i % 100 ? "" : "Downloading viewer.dpf", i, reports);
    // Read before UpdateWindow empties the update region, and at the second report, when only the
    // progress line has changed.
    if (i == 1) share = InvalidShare(banner.window());
    ::UpdateWindow(banner.window());
  }
  const double report_us = MicrosecondsSince(start) / reports;

  std::printf("banner                          %d x %d\n", kWidth, kHeight);
  std::printf("whole repaint                   %.1f us\n", repaint_us);
  std::printf("progress report and its repaint %.1f us (%d reports)\n", report_us, reports);
  std::printf("area a progress report repaints %.1f %% of the banner\n", share);
  // The banner is still alive here, so its own objects are in both counts and a difference comes
  // from the repaints and reports.
  std::printf("GDI objects                     %lu before, %lu after\n",
              static_cast<unsigned long>(gdi_before), static_cast<unsigned long>(GdiObjects()));
  std::printf("working set                     %zu KB before, %zu KB after\n", memory_before,
              WorkingSetKb());
  ::DestroyWindow(parent);
  // The parent took the banner's window with it and WM_NCDESTROY cleared the handle, so the
  // destructor of `banner` returns at once.
  return 0;
}

// The banner as a page shows it: the control embedded in place, fed through
// its progress sink and its properties, its pixels read back.
#include "client-runtime/ui/banner_window.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client-runtime/control/deployment_setup.h"
#include "client-runtime/resources/resource_ids.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/message_wait.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"
#include "testing/page-host/page_windows.h"
#include "testing/test_support.h"
#include "testing/window_capture.h"
#include "tarvik.h"

namespace wexlor {
namespace {

using testing_support::HrOk;
using testing_support::WindowCapture;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class BannerTest : public ::testing::Test {
 protected:
  // Tests that need another language or size call Start again.
  void SetUp() override { Start("eng", 400, 320); }
  // The control leaves the page before the fixture drops its reference, and the language module
  // goes last, so it stays loaded for as long as control_ is held.
  void TearDown() override {
    embedded_.Leave();
    control_.reset();
    language_.reset();
  }

  // The control in a page with the `language` module, sized `width` x `height`.
  void Start(const char* language, int width, int height) {
    // Start also runs in mid-test to switch the language, so it first undoes an earlier start; on
    // the first call the members are still empty. A failed ASSERT leaves only Start: from SetUp it
    // still keeps the test body from running, but a test that calls Start itself carries on.
    TearDown();
    ASSERT_TRUE(language_.Load("Wexlor", language));
    ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, control_.put_void())));
    ASSERT_TRUE(HrOk(control_.Query(&sink_)));
    // TearDown keeps the page windows, so only the first Start of a test creates them and later
    // ones embed into the same site.
    if (!windows_.site()) {
      ASSERT_TRUE(windows_.Create(true));
    }
    ASSERT_TRUE(HrOk(embedded_.Embed(control_.get(), windows_, "")));
    Resize(width, height);
    // The tests read their pixels and update areas from this window, so a start without one counts
    // as failed.
    ASSERT_TRUE(banner().window());
  }
  void Resize(int width, int height) {
    fw::ComPtr<IOleInPlaceObject> in_place;
    ASSERT_TRUE(HrOk(control_.Query(&in_place)));
    const RECT position = {0, 0, width, height};
    // The same rectangle serves as position and clip, so no part of the control is clipped away.
    ASSERT_TRUE(HrOk(in_place->SetObjectRects(&position, &position)));
  }

  // The downcast holds because Start gets control_ from CDeploymentSetup::Create. It reaches
  // banner state that the tests compare directly.
  const CBannerWnd& banner() const { return static_cast<CDeploymentSetup*>(control_.get())->banner(); }
  BannerLayout Layout() const {
    RECT client = {};
    ::GetClientRect(banner().window(), &client);
    // The layout is computed from the client area of the moment, so a copy taken before a Resize
    // no longer matches the window.
    return BannerLayout(client);
  }
  void Report(ENUM_KELD_PROGRESS_TYPES type, const char* message, LONG progress, LONG total) {
    // The BSTR is a temporary that lives until the call has returned. A null message goes through
    // as a null BSTR, which keeps it distinct from an empty string.
    EXPECT_TRUE(HrOk(sink_->Progress(type, message ? fw::ToBstr(message).get() : nullptr,
                                     progress, total)));
  }
  void Put(HRESULT (STDMETHODCALLTYPE IDeploymentSetup::*put)(BSTR), const char* text) {
    // The setter comes in as a member pointer, so one helper serves each text property and checks
    // its result.
    EXPECT_TRUE(HrOk((control_.get()->*put)(fw::ToBstr(text).get())));
  }
  // What the banner has left to repaint, validated so that the next change
  // starts from nothing.
  RECT TakeUpdateRect() const {
    // GetUpdateRect yields one bounding rectangle, not the exact region, so two changed lines come
    // back as their union. It stays empty when nothing is pending.
    RECT update = {};
    ::GetUpdateRect(banner().window(), &update, FALSE);
    ::ValidateRect(banner().window(), nullptr);
    return update;
  }
  static bool HasInk(const WindowCapture& capture, const RECT& area) {
    // Ink means exact black. Blended edge pixels do not count, and neither does the title, which
    // is white on the banner's colour.
    return capture.Contains(area, kBlack);
  }

  testing_support::LanguageModule language_;
  fw::ComPtr<IDeploymentSetup> control_;
  fw::ComPtr<IKELDEvents> sink_;
  page_host::PageWindows windows_;
  page_host::EmbeddedControl embedded_;
};

TEST_F(BannerTest, PaintsTheColourTheWhitePanelAndTheBarWhereTheLayoutPutsThem) {
  const struct {
    int width;
    // At 400 pixels the bar runs from 80 to 280, which is 200 long; at 300 it ends at 260, which
    // is 180 long and 40 short of the window's edge.
    int bar_right;
  } cases[] = {{400, 280}, {300, 260}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Resize(c.width, 320);
    const WindowCapture capture(banner().window());
    ASSERT_EQ(capture.width(), c.width);
    const COLORREF colour = CBannerWnd::kDefaultColor;
    // Colour around the panel, white inside it, the white rule under the title.
    for (POINT p : {POINT{5, 5}, POINT{c.width - 5, 150}, POINT{30, 200}, POINT{200, 310},
                    POINT{c.width - 5, 315}, POINT{40, 60}}) {
      EXPECT_EQ(capture.At(p.x, p.y), colour) << p.x << "," << p.y;
    }
    // The first four points lie just inside the panel's corners, and the last two lie on the bar's
    // middle row, left and right of it, where the panel must show.
    for (POINT p : {POINT{61, 101}, POINT{c.width - 21, 101}, POINT{61, 299},
                    POINT{c.width - 21, 299}, POINT{70, 246}, POINT{c.bar_right + 2, 246}}) {
      EXPECT_EQ(capture.At(p.x, p.y), kWhite) << p.x << "," << p.y;
    }
    // The rule may cover row 79 or row 80; the test leaves open which of the two.
    EXPECT_TRUE(capture.At(c.width - 5, 79) == kWhite || capture.At(c.width - 5, 80) == kWhite);
    // The bar covers 80 to its right end on rows 240 to 251.
    for (int y : {240, 246, 251}) {
      // The bar only has to differ from white, since its own colours are the control's business.
      // Its first and last columns are tested here and their outer neighbours below, which fixes
      // its extent exactly: at width 300, column 259 belongs to it and column 260 does not.
      EXPECT_NE(capture.At(80, y), kWhite) << y;
      EXPECT_NE(capture.At(c.bar_right - 1, y), kWhite) << y;
    }
    EXPECT_EQ(capture.At(79, 246), kWhite);
    EXPECT_EQ(capture.At(c.bar_right, 246), kWhite);
    EXPECT_EQ(capture.At(120, 239), kWhite);
    EXPECT_EQ(capture.At(120, 252), kWhite);
  }
}

TEST_F(BannerTest, ColourNameAndMessageRepaintTheWholeBanner) {
  RECT client = {};
  ::GetClientRect(banner().window(), &client);
  // Each lambda has a type of its own; std::function lets them share one array.
  const std::function<void()> changes[] = {
      [&] { EXPECT_TRUE(HrOk(control_->SetCorporateColor(200, 30, 0x140))); },
      [&] { Put(&IDeploymentSetup::put_ProductName, "Viewer Pro"); },
      [&] { Put(&IDeploymentSetup::put_MainMessage, "Setting up $PRODUCT$"); },
  };
  for (const auto& change : changes) {
    // Whatever is still pending is cleared first, so the second call sees only what this change
    // invalidated.
    TakeUpdateRect();
    change();
    const RECT update = TakeUpdateRect();
    EXPECT_TRUE(::EqualRect(&update, &client));
  }
  // The next paint uses the new colour.
  const WindowCapture capture(banner().window());
  // Blue went in as 0x140 (320) and shows as 0x40 (64): only the low byte of the component counts.
  EXPECT_EQ(capture.At(5, 5), RGB(200, 30, 0x40));
  EXPECT_EQ(capture.At(395, 315), RGB(200, 30, 0x40));
  // The new colour belongs around the panel; the panel itself stays white.
  EXPECT_EQ(capture.At(200, 150), kWhite);
}

// Areas that do not fit stay empty instead of painting mirrored.
TEST_F(BannerTest, AWindowTooSmallForTheLayoutShowsTheColour) {
  // The first white panel pixel checked at normal sizes is at 61,101, beyond the edge of each of
  // these windows.
  for (const SIZE size : {SIZE{50, 50}, SIZE{30, 30}, SIZE{1, 1}}) {
    SCOPED_TRACE(size.cx);
    Resize(size.cx, size.cy);
    // The report gives the status line, the progress line and the bar something to show, so
    // staying empty is down to the size and not to missing content.
    Report(KELD_PROGRESS_DOWNLOAD, "Downloading a.dpf", 1, 2);
    const WindowCapture capture(banner().window());
    ASSERT_EQ(capture.width(), size.cx);
    EXPECT_FALSE(capture.Contains({0, 0, size.cx, size.cy}, kWhite));
  }
  // With no client area there are no pixels to compare; the report and the capture just have to
  // get through.
  Resize(0, 0);
  Report(KELD_PROGRESS_DOWNLOAD, "Downloading b.dpf", 1, 2);
  EXPECT_EQ(WindowCapture(banner().window()).width(), 0);
}

TEST_F(BannerTest, ProgressRepaintsOnlyTheLinesItChanges) {
  // No step resizes the window, so one layout serves the whole test.
  const BannerLayout layout = Layout();
  TakeUpdateRect();
  Report(KELD_PROGRESS_DOWNLOAD, "Downloading a.dpf", 1, 10);
  // The first report changes both the status and the progress line, and the update rectangle
  // bounds the two together.
  RECT expected = {};
  ::UnionRect(&expected, &layout.status, &layout.progress_line);
  RECT update = TakeUpdateRect();
  EXPECT_TRUE(::EqualRect(&update, &expected));

  // From here each report differs from the one before it in a single argument, so the steps depend
  // on their order. Here only the count moves, from 1 to 2.
  Report(KELD_PROGRESS_DOWNLOAD, "Downloading a.dpf", 2, 10);
  update = TakeUpdateRect();
  EXPECT_TRUE(::EqualRect(&update, &layout.progress_line));

  // Only the message changes now, so the progress line must stay valid.
  Report(KELD_PROGRESS_DOWNLOAD, "Downloading b.dpf", 2, 10);
  update = TakeUpdateRect();
  EXPECT_TRUE(::EqualRect(&update, &layout.status));

  // A new kind of work with the same numbers changes the progress line.
  Report(KELD_PROGRESS_INSTALL, "Downloading b.dpf", 2, 10);
  update = TakeUpdateRect();
  EXPECT_TRUE(::EqualRect(&update, &layout.progress_line));
  EXPECT_EQ(banner().type_text(), fw::LoadResourceString(IDS_INSTALL_TYPE));

  Report(KELD_PROGRESS_INSTALL, "Downloading b.dpf", 2, 10);
  // An identical report leaves nothing to repaint. The assignment is there because IsRectEmpty
  // needs the address of a stored rectangle.
  EXPECT_TRUE(::IsRectEmpty(&(update = TakeUpdateRect())));
}

TEST_F(BannerTest, TheTypeOfWorkNamesTheProgressLine) {
  const std::string downloading = fw::LoadResourceString(IDS_DOWNLOAD_TYPE);
  const std::string installing = fw::LoadResourceString(IDS_INSTALL_TYPE);
  // A string that failed to load would be empty and could not be told from the empty text expected
  // for the unknown types.
  ASSERT_FALSE(downloading.empty());
  ASSERT_FALSE(installing.empty());
  const struct {
    ENUM_KELD_PROGRESS_TYPES type;
    std::string expected;
  } steps[] = {
      {KELD_PROGRESS_DOWNLOAD, downloading},  {KELD_DOWNLOAD_BPS, downloading},
      {KELD_PROGRESS_UNPACKAGE, installing},  {KELD_PROGRESS_SETUPCOMPLETE, installing},
      {KELD_PROGRESS_INSTALL, installing},    {static_cast<ENUM_KELD_PROGRESS_TYPES>(2), ""},
      {KELD_PROGRESS_DOWNLOAD, downloading},  {static_cast<ENUM_KELD_PROGRESS_TYPES>(4), ""},
  };
  // The steps share one control. Value 2 follows an install report and value 4 a download report,
  // so an empty text proves that the earlier one was cleared and not just never set.
  for (const auto& step : steps) {
    Report(step.type, "", 1, 2);
    EXPECT_EQ(banner().type_text(), step.expected) << step.type;
  }
  // The bar follows every report.
  Report(KELD_PROGRESS_DOWNLOAD, nullptr, 30, 90);
  // The null message does not hold up the numbers: the bar still moves to 30 of 90.
  EXPECT_EQ(::SendMessageA(banner().progress_bar(), PBM_GETPOS, 0, 0), 30);
  // With FALSE, PBM_GETRANGE returns the upper limit of the range.
  EXPECT_EQ(::SendMessageA(banner().progress_bar(), PBM_GETRANGE, FALSE, 0), 90);
}

TEST_F(BannerTest, AnEmptyMessageLeavesTheStatusLineAsItWas) {
  const BannerLayout layout = Layout();
  Report(KELD_PROGRESS_DOWNLOAD, "Downloading a.dpf", 3, 9);
  // Reference pixels of the status line, taken while the message is on display.
  const auto before = WindowCapture(banner().window()).Pixels(layout.status);
  // The cast gives both list elements the type const char*; a bare nullptr would leave the type of
  // the list undeducible.
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    // The count goes from 3 to 4, so this is a real change and not a repeat that could be ignored
    // as a whole.
    Report(KELD_PROGRESS_DOWNLOAD, empty, 4, 9);
    EXPECT_EQ(banner().status_text(), "Downloading a.dpf");
    EXPECT_EQ(WindowCapture(banner().window()).Pixels(layout.status), before);
  }
}

TEST_F(BannerTest, SetupIsCompleteHidesTheProgressLineAndTheBar) {
  const BannerLayout layout = Layout();
  Report(KELD_PROGRESS_INSTALL, "Installing", 5, 7);
  const WindowCapture during(banner().window());
  EXPECT_TRUE(HasInk(during, layout.progress_line));
  EXPECT_TRUE(::IsWindowVisible(banner().progress_bar()));

  // The capture and visibility checks above show that the line and the bar were there, so their
  // absence below is the effect of this call.
  EXPECT_TRUE(HrOk(control_->put_SetupIsComplete(VARIANT_TRUE)));
  const WindowCapture after(banner().window());
  EXPECT_FALSE(HasInk(after, layout.progress_line));
  // One element for each pixel of the bar's area, all white: hiding the bar is not enough, the
  // panel must also be painted where it stood.
  EXPECT_EQ(after.Pixels(layout.bar), std::vector<uint32_t>(
                                          (layout.bar.right - layout.bar.left) *
                                              (layout.bar.bottom - layout.bar.top),
                                          0xFFFFFF));
  // Completion takes away the progress only; the last status stays readable.
  EXPECT_TRUE(HasInk(after, layout.status));
  EXPECT_FALSE(::IsWindowVisible(banner().progress_bar()));
  // It stays hidden; a later report shows the line again.
  Report(KELD_PROGRESS_INSTALL, "Again", 1, 2);
  EXPECT_FALSE(::IsWindowVisible(banner().progress_bar()));
  EXPECT_TRUE(HasInk(WindowCapture(banner().window()), layout.progress_line));
}

TEST_F(BannerTest, EveryProductPlaceholderInTheMessageShowsTheName) {
  // Only the message area is compared, so the title, which also shows the name, has no part in the
  // result.
  const RECT area = Layout().message;
  Put(&IDeploymentSetup::put_ProductName, "Viewer");
  const auto message_pixels = [&](const char* message) {
    Put(&IDeploymentSetup::put_MainMessage, message);
    return WindowCapture(banner().window()).Pixels(area);
  };
  // The same sentence typed out in full is the reference that the placeholder version must match
  // pixel for pixel.
  const auto spelled_out = message_pixels("Viewer and Viewer");
  EXPECT_EQ(message_pixels("$PRODUCT$ and $PRODUCT$"), spelled_out);
  // The counter-check: if the area stayed blank, the comparison above would hold as well, and this
  // one fails.
  EXPECT_NE(message_pixels("$PRODUCT$ and"), spelled_out);
  // The banner stores the message with its placeholder; the name goes in only for display.
  EXPECT_EQ(banner().message(), "$PRODUCT$ and");
}

TEST_F(BannerTest, DemoStepsCountUpOnOneTimer) {
  // The timer belongs to the parent of the banner's window, so ticks are killed and sent there.
  const HWND window = ::GetParent(banner().window());
  EXPECT_TRUE(HrOk(control_->DoDemoBanner()));
  // The second call must renew the running demo instead of adding another count to it.
  EXPECT_TRUE(HrOk(control_->DoDemoBanner()));
  // Let the timer tick once: one timer moves the banner by one.
  fw::PumpMessagesUntil([this] { return banner().progress() != 0; }, 5000);
  EXPECT_EQ(banner().progress(), 1);
  // The first kill proves that the timer ran under id 1 on this window, the second that none is
  // left. From here the test sends the ticks itself, so the steps no longer depend on time.
  EXPECT_TRUE(::KillTimer(window, 1));
  EXPECT_FALSE(::KillTimer(window, 1));

  // Each step reports the value it started from, on a total of 1000.
  for (long step = 1; step < 3; ++step) {
    ::SendMessageA(window, WM_TIMER, 1, 0);
    EXPECT_EQ(banner().status_text(), fw::FormatText("Demo Message: %ld", step));
    // The status shows the value before the step: the first tick sent here reports "Demo Message:
    // 1" and leaves the progress at 2.
    EXPECT_EQ(banner().progress(), step + 1);
    EXPECT_EQ(banner().total(), 1000);
    EXPECT_EQ(banner().type_text(), fw::LoadResourceString(IDS_INSTALL_TYPE));
  }
}

TEST(BannerWithoutWindowTest, DemoDoesNothingWithoutAWindow) {
  fw::ComPtr<IDeploymentSetup> control;
  ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, control.put_void())));
  // The control was never embedded and has no window to set a timer on; the call still succeeds
  // and the count stays at 0.
  EXPECT_TRUE(HrOk(control->DoDemoBanner()));
  EXPECT_EQ(static_cast<CDeploymentSetup*>(control.get())->banner().progress(), 0);
}

// Every status and progress text of both languages fits a 400-pixel banner:
// its line shows the same pixels as in a banner wide enough for anything.
TEST_F(BannerTest, NoTextIsCutOffAtTheNarrowestWidth) {
  // Returns the pixels of the status line followed by those of the progress line, so one
  // comparison covers both.
  const auto line_pixels = [&](int width, const std::string& status, LONG progress) {
    Resize(width, 320);
    Report(KELD_PROGRESS_INSTALL, status.c_str(), progress, progress);
    // The areas come from the 400-pixel layout even when the window is 1200 wide. Both captures
    // therefore yield the same number of pixels from the same place.
    const BannerLayout narrow(RECT{0, 0, 400, 320});
    const WindowCapture capture(banner().window());
    std::vector<uint32_t> pixels = capture.Pixels(narrow.status);
    const std::vector<uint32_t> line = capture.Pixels(narrow.progress_line);
    pixels.insert(pixels.end(), line.begin(), line.end());
    return pixels;
  };
  for (const char* language : {"eng", "deu"}) {
    // Starting again swaps the language module and builds a new control, so no text of the
    // previous language is left over.
    Start(language, 400, 320);
    for (const std::string& status :
         {fw::FormatResourceString(IDS_FETCHING_PACKAGE, {"viewer-runtime.dpf"}),
          fw::FormatResourceString(IDS_DOWNLOADING_FILE, {"viewer-runtime.dpf"}),
          fw::LoadResourceString(IDS_INSTALL_STARTING),
          fw::LoadResourceString(IDS_UNPACKING_PACKAGE),
          fw::LoadResourceString(IDS_SETUP_COMPLETE),
          fw::LoadResourceString(IDS_DOWNLOAD_COMPLETE),
          fw::LoadResourceString(IDS_FILES_IN_USE_ABORTED)}) {
      SCOPED_TRACE(std::string(language) + ": " + status);
      // An empty message leaves the old status in place, so the comparison would pass without
      // showing the text at all.
      ASSERT_FALSE(status.empty());
      // Eight digits on both sides of the progress text make it long.
      EXPECT_EQ(line_pixels(400, status, 99999999), line_pixels(1200, status, 99999999));
    }
  }
}

// The share of `bar` that its fill covers, on its middle row: from the left
// end to the last pixel in the colour the bar starts with.
double FilledShare(const WindowCapture& capture, const RECT& bar) {
  const int row = (bar.top + bar.bottom) / 2;
  // The sample is taken 3 pixels in, past the bar's edge. The bar must be filled that far: on an
  // empty one this would pick up the background and measure it as nearly full.
  const COLORREF fill = capture.At(bar.left + 3, row);
  int end = bar.left;
  for (int x = bar.left; x < bar.right; ++x) {
    // The last match counts, not the first mismatch, so gaps between the blocks of a segmented bar
    // do not end the fill early.
    if (capture.At(x, row) == fill) end = x + 1;
  }
  // For a bar from 80 to 280 whose last filled pixel is 159, end is 160 and the share is 80 / 200
  // = 0.4.
  return static_cast<double>(end - bar.left) / (bar.right - bar.left);
}

// Pictures of the banner in both languages, under the build tree.
// Each picture shows its state: the product name, a status line in the
// module's language, and the bar as far as reported, gone once complete.
TEST_F(BannerTest, WritesScreenshots) {
  // The folder lies beside the executable's own and may be left from an earlier run, so the result
  // of creating it is not checked; if it cannot be used, WritePng fails below.
  const std::string folder = testing_support::ExecutableDir() + "\\..\\screenshots";
  ::CreateDirectoryA(folder.c_str(), nullptr);
  std::vector<std::vector<uint32_t>> status_lines;
  for (const char* language : {"eng", "deu"}) {
    SCOPED_TRACE(language);
    Start(language, 480, 320);
    Put(&IDeploymentSetup::put_ProductName, "Ferroview");
    const BannerLayout layout = Layout();
    const int bar_row = (layout.bar.top + layout.bar.bottom) / 2;
    const auto shoot = [&](const char* state) {
      SCOPED_TRACE(state);
      const WindowCapture capture(banner().window());
      const std::string path = folder + "\\banner-" + state + "-" + language + ".png";
      // The lambda returns the capture, and ASSERT macros work only in functions returning void,
      // hence EXPECT throughout.
      EXPECT_TRUE(capture.WritePng(path)) << path;
      // The title is white on the banner's colour, so it is looked for in white and not through
      // HasInk.
      EXPECT_TRUE(capture.Contains(layout.title, kWhite)) << "no product name";
      EXPECT_TRUE(HasInk(capture, layout.status)) << "no status line";
      return capture;
    };
    Report(KELD_PROGRESS_DOWNLOAD,
           fw::FormatResourceString(IDS_DOWNLOADING_FILE, {"viewer.dpf"}).c_str(), 40960, 102400);
    const WindowCapture downloading = shoot("downloading");
    EXPECT_TRUE(HasInk(downloading, layout.progress_line));
    // Different colours at the two ends show that the bar is partly filled, which FilledShare
    // needs for its sample.
    EXPECT_NE(downloading.At(layout.bar.left + 3, bar_row), downloading.At(layout.bar.right - 3, bar_row));
    // 40960 of 102400 is 0.4; the tolerance of 0.06 absorbs borders and block steps, so 0.34 to
    // 0.46 passes.
    EXPECT_NEAR(FilledShare(downloading, layout.bar), 0.4, 0.06);
    status_lines.push_back(downloading.Pixels(layout.status));

    Report(KELD_PROGRESS_UNPACKAGE, fw::LoadResourceString(IDS_UNPACKING_PACKAGE).c_str(), 6, 7);
    const WindowCapture unpacking = shoot("unpacking");
    EXPECT_NEAR(FilledShare(unpacking, layout.bar), 6.0 / 7, 0.06);
    // back() is the downloading line of the same language, so the difference comes from the new
    // status.
    EXPECT_NE(unpacking.Pixels(layout.status), status_lines.back());

    EXPECT_TRUE(HrOk(control_->put_SetupIsComplete(VARIANT_TRUE)));
    const WindowCapture complete = shoot("complete");
    EXPECT_FALSE(HasInk(complete, layout.progress_line));
    // The fill colour is taken from the earlier capture, since the finished banner has no bar to
    // sample.
    EXPECT_FALSE(complete.Contains(layout.bar, downloading.At(layout.bar.left + 3, bar_row)));
  }
  // Both entries must exist before they are indexed: 0 is English, 1 is German.
  ASSERT_EQ(status_lines.size(), 2u);
  EXPECT_NE(status_lines[0], status_lines[1]) << "both languages show the same status line";
}

}  // namespace
}  // namespace wexlor

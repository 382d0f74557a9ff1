// GStreamer's own X11 sink drawing into a window we made, under a virtual X server: the picture
// lands in that window (the sink opens none of its own) and the owner still gets every frame.
#include "TestSupport.h"
#include "media/SourceGroup.h"
#include "media/Sources.h"
#include "media/gst/MorvexSourceFilter.h"
#include "media/gst/PlaybackPipeline.h"

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

#ifdef KORVANT_TEST_XCB
#include <xcb/xcb.h>
#endif

namespace korvant {
namespace {

using test::Fixture;

// The child run under xvfb-run gets this variable in its environment; when it is set, the test
// draws instead of starting a child.
constexpr const char* ChildVariable = "KORVANT_OVERLAY_CHILD";

// Finds the running test binary so it can start itself again; gives an empty string if readlink
// fails. readlink writes no terminating zero, so the string is built from the returned length.
std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

#ifdef KORVANT_TEST_XCB
// Waits for a message of `kind`; false on an error or the time-out.
bool WaitFor(TPlaybackPipeline& p, TPlaybackMessageKind kind, int seconds) {
    // Polls in 100 ms steps and skips messages of any other kind, so a message that arrived before
    // the call is not seen again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto m = p.PollMessage(100);
        if (!m) continue;
        if (m->Kind == kind) return true;
        if (m->Kind == TPlaybackMessageKind::Error) {
            ADD_FAILURE() << "pipeline error: " << m->Text;
            return false;
        }
    }
    ADD_FAILURE() << "no message " << int(kind) << " within " << seconds << " s";
    return false;
}

// The part of a window that is not black, 0…1.
double LitShare(xcb_connection_t* x, xcb_window_t window, int w, int h) {
    // Reads the window with all planes as a Z pixmap and treats each pixel as four bytes. A pixel
    // counts as lit when any of its first three bytes exceeds 16. For example, 9600 lit pixels out
    // of 160x120 = 19200 give 0.5. Without a reply the share is 0.
    auto* reply = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(w), uint16_t(h), ~0u), nullptr);
    if (reply == nullptr) return 0;
    const auto* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    int lit = 0;
    for (int i = 0; i + 3 < length; i += 4)
        lit += (data[i] | data[i + 1] | data[i + 2]) > 16;
    // The reply was allocated by xcb, and the caller must release it with free.
    std::free(reply);
    return length > 0 ? double(lit) / (length / 4) : 0;
}

// Counts the top-level windows under the root, or gives -1 without a reply. The counts before and
// after playback show whether the sink made a window of its own.
int RootChildren(xcb_connection_t* x, xcb_window_t root) {
    auto* reply = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
    if (reply == nullptr) return -1;
    const int n = xcb_query_tree_children_length(reply);
    std::free(reply);
    return n;
}

// Runs only in the child under the virtual X server. It maps a black 160x120 window, plays a
// fixture through ximagesink into it, and then checks both the window's pixels and the owner's
// frames.
void PlayIntoWindow() {
    ASSERT_TRUE(InitializeMediaPipeline());
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    constexpr int W = 160, H = 120;
    const xcb_window_t window = xcb_generate_id(x);
    const uint32_t black = screen->black_pixel;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, W, H, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &black);
    xcb_map_window(x, window);
    xcb_flush(x);
    // The count is taken after our own window is mapped, so it already includes that window.
    const int windowsBefore = RootChildren(x, screen->root);
    // The window must start almost wholly black, so that any lit share found later can only come
    // from the sink.
    ASSERT_LT(LitShare(x, window, W, H), 0.01);

    {
        // The pipeline lives only inside this block, so it is destroyed before the window and the
        // X connection it draws into.
        TPlaybackPipeline p({.Sync = false, .VideoSink = "ximagesink"});
        p.SetWindowHandle(window);
        p.SetRenderRectangle(0, 0, W, H);
        auto group = std::make_unique<TSourceGroup>();
        ASSERT_EQ(group->AddSource(OpenSourceFile(Fixture("h264_aac.mov")), true, 0.0, 1.0, 1.0, true, true),
                  AddSourceAdded);
        ASSERT_TRUE(p.OpenSource(std::move(group)));
        ASSERT_TRUE(p.Pause());
        // Both video sinks step together, so stepping while paused still ends.
        ASSERT_TRUE(p.LastFrame());
        // Stepping while paused checks that a step still completes when two video sinks share the
        // pipeline.
        ASSERT_TRUE(p.StepFrames(2));
        ASSERT_TRUE(WaitFor(p, TPlaybackMessageKind::StepDone, 10));
        ASSERT_TRUE(p.Play());
        ASSERT_TRUE(WaitFor(p, TPlaybackMessageKind::EndOfStream, 30));
        // Frame capture reads the appsink beside the window's sink.
        const auto frame = p.LastFrame();
        ASSERT_TRUE(frame);
        const auto stats = p.Statistics();
        ASSERT_FALSE(stats.empty());
        EXPECT_TRUE(stats[0].Video);
        EXPECT_GT(stats[0].Frames, 10);
        EXPECT_EQ(frame->Width, stats[0].Width);
        EXPECT_EQ(frame->Height, stats[0].Height);
        // Sends any queued requests before the image is read back.
        xcb_flush(x);
        EXPECT_GT(LitShare(x, window, W, H), 0.2) << "the sink drew nothing into the given window";
        EXPECT_EQ(RootChildren(x, screen->root), windowsBefore) << "the sink opened a window of its own";
        // A new place in the window is taken at once.
        p.SetRenderRectangle(W / 2, H / 2, W / 2, H / 2);
    }
    xcb_destroy_window(x, window);
    xcb_disconnect(x);
}
#endif

TEST(PlaybackOverlay, WindowSinkDrawsIntoTheGivenWindowAndFramesStillReachTheOwner) {
    // The test plays two roles. In the child, where the variable is set, it does the drawing and
    // then returns. Otherwise it checks what is needed and starts this binary again under
    // xvfb-run.
    if (std::getenv(ChildVariable) != nullptr) {
#ifdef KORVANT_TEST_XCB
        PlayIntoWindow();
#else
        GTEST_SKIP() << "built without xcb: no window to draw into";
#endif
        return;
    }
    // Skips rather than fails when xvfb-run or the X11 sink is not installed.
    if (test::RunShell("command -v xvfb-run >/dev/null 2>&1").Status != 0)
        GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb): the X11 sink needs an X server";
    ASSERT_TRUE(InitializeMediaPipeline());
    if (GstElementFactory* factory = gst_element_factory_find("ximagesink"))
        gst_object_unref(factory);
    else
        GTEST_SKIP() << "ximagesink is missing (Debian package gstreamer1.0-x)";
    // "-a" picks a free display number, and the server gets one 640x480 screen of 24 bits. "2>&1"
    // merges the child's output so the checks below can read gtest's summary.
    const auto run = test::RunShell(std::string(ChildVariable) + "=1 xvfb-run -a -s '-screen 0 640x480x24' " +
                                    test::ShellQuote(SelfPath()) + " --gtest_filter=PlaybackOverlay.* 2>&1");
    EXPECT_EQ(run.Status, 0) << run.Out;
    // A child built without xcb skips with status 0. So the run must also report one passed test
    // and no skip to count as success.
    EXPECT_NE(run.Out.find("[  PASSED  ] 1 test"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("SKIPPED"), std::string::npos) << run.Out;
}

} // namespace
} // namespace korvant

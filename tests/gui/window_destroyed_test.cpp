// What the X server reports when another client destroys the window ends the program as the quit
// button does; other reports, or one about another window, change nothing.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "support/WindowRig.h"

namespace hamonera {
namespace {

using test::ProgramEnded;
using test::WindowRig;
using Kind = RecordingMidiOutput::Kind;

TEST(WindowDestroyed, OnlyTheServersReportOfThisWindowQuits) {
    struct Case {
        const char* what;
        QByteArray type;
        std::uint8_t response;
        bool ours;
        bool quits;
    };
    const Case cases[] = {
        {"destroyed", "xcb_generic_event_t", XCB_DESTROY_NOTIFY, true, true},
        {"another window destroyed", "xcb_generic_event_t", XCB_DESTROY_NOTIFY, false, false},
        {"a copy sent by a client", "xcb_generic_event_t", XCB_DESTROY_NOTIFY | 0x80, true, false},
        {"unmapped", "xcb_generic_event_t", XCB_UNMAP_NOTIFY, true, false},
        {"not an X11 event", "windows_generic_MSG", XCB_DESTROY_NOTIFY, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig;
        rig.window->show();
        const WId window = rig.window->winId();
        ASSERT_NE(window, 0u);
        QuitWhenWindowDestroyed watch(*rig.window);
        xcb_destroy_notify_event_t event{};
        event.response_type = c.response;
        event.event = static_cast<xcb_window_t>(window);
        event.window = static_cast<xcb_window_t>(c.ours ? window : window + 1);
        // A note sounds when it happens: the quit ends it before closing the output.
        rig.pump.afterMs(50, [&] { watch.nativeEventFilter(c.type, &event, nullptr); });
        if (c.quits) {
            EXPECT_THROW(rig.window->noteClicked(9), ProgramEnded);
            EXPECT_EQ(rig.ender.ends, 1);
            ASSERT_FALSE(rig.out.entries().empty());
            EXPECT_EQ(rig.out.entries().back().kind, Kind::Close);
            EXPECT_TRUE(rig.out.soundingKeys().empty());
        } else {
            rig.window->noteClicked(9);
            EXPECT_EQ(rig.ender.ends, 0);
            EXPECT_EQ(rig.out.closeCount(), 0);
        }
    }
}

}  // namespace
}  // namespace hamonera

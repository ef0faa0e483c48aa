// The real program on a screen smaller than its window (a 1024x768 projector, a 1280x800
// laptop): the window fits the screen, and clicks at the scaled places of a note button, the
// play button and the quit button do what they do at the designed size, as seen on the screen,
// heard at the sound server and in the program's exit. The same with a window manager's frame,
// and a screen that changes its size while the program runs.
#include <gtest/gtest.h>

#include <QImage>
#include <QMargins>
#include <QRect>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "support/AudioAnalysis.h"
#include "support/SessionBus.h"
#include "support/gtest/EndToEndTest.h"
#include "window/ScreenFit.h"
#include "window/WindowLayout.h"

namespace hamonera::test {
namespace {

using namespace std::chrono_literals;

// Design places of the controls the test uses, in client pixels, from the window's layout.
constexpr QRect DesignRect(layout::Rect r) {
    return {r.x, r.y, r.w, r.h};
}
constexpr QRect kPlay = DesignRect(layout::kPlayButton);
constexpr QRect kQuit = DesignRect(layout::kQuitButton);
constexpr QRect kScore = DesignRect(layout::kScore);
QRect NoteButtonRect(int k) {
    return DesignRect(layout::NoteButtonPlace(k));
}

// The whole screen, read from xwd's dump of the root window (a ZPixmap of 24 or 32 bits).
QImage ScreenShot(const std::string& display) {
    const CommandResult dump = RunCommand({"xwd", "-root", "-silent"}, {{"DISPLAY", display}}, 20s);
    const auto* d = reinterpret_cast<const unsigned char*>(dump.output.data());
    if (dump.exitCode != 0 || dump.output.size() < 100) {
        return {};
    }
    const auto field = [d](int i) {
        const unsigned char* p = d + 4 * i;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    };
    const std::uint32_t headerSize = field(0), format = field(2), width = field(4),
                        height = field(5), byteOrder = field(7), bitsPerPixel = field(11),
                        bytesPerLine = field(12), colours = field(19);
    const std::array<std::uint32_t, 3> masks{field(14), field(15), field(16)};
    const std::size_t start = headerSize + std::size_t{colours} * 12;
    const std::size_t bytes = bitsPerPixel / 8;
    if (format != 2 || (bytes != 3 && bytes != 4) ||
        dump.output.size() < start + std::size_t{bytesPerLine} * height) {
        return {};
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = d + start + y * bytesPerLine + x * bytes;
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < bytes; ++i) {
                const std::size_t shift = byteOrder == 0 ? i : bytes - 1 - i;
                v |= std::uint32_t{p[i]} << (8 * shift);
            }
            std::array<int, 3> rgb{};
            for (int c = 0; c < 3; ++c) {
                rgb[c] = static_cast<int>((v & masks[c]) >> std::countr_zero(masks[c]));
            }
            image.setPixel(static_cast<int>(x), static_cast<int>(y), qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    return image;
}

// How many pixels of a region differ between two pictures.
int Changed(const QImage& a, const QImage& b, const QRect& region) {
    int changed = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return changed;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

struct Screen {
    int width, height;
};

class SmallScreenEndToEnd : public EndToEndTest, public testing::WithParamInterface<Screen> {
protected:
    void SetUp() override {
        const Screen screen = GetParam();
        ASSERT_NO_FATAL_FAILURE(startServerAndDisplay(
            true, std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24"));
        if (windowManager_) {
            ASSERT_TRUE(startWindowManager()) << "openbox did not start";
        }
        ASSERT_TRUE(startRecorder()) << "the recorder did not start";
        Environment env = server_.clientEnvironment();
        env.emplace_back("DISPLAY", display_->name());
        env.emplace_back("QT_QPA_PLATFORM", "xcb");
        // A session bus address where nothing listens: without one libdbus forks a helper to
        // start a bus, which can hang in a sanitizer's allocator and hold up the window.
        env.push_back(noBus_.clientVariable());
        ASSERT_TRUE(program_.start({HAMONERA_PROGRAM}, env, path("hamonera.log")));
        ASSERT_TRUE(waitForWindow()) << "the window did not appear";
        // There is no window manager: the program fits its window with the frame it assumes.
        scale_ = LayoutScaleFor(QSize(screen.width, screen.height), kAssumedFrame);
    }

    void TearDown() override {
        program_.stop();
        windowManagerProcess_.stop();
        EndToEndTest::TearDown();
    }

    bool startWindowManager() {
        const Environment env{{"DISPLAY", display_->name()}};
        if (!windowManagerProcess_.start({"openbox"}, env, path("openbox.log"))) {
            return false;
        }
        // Up once it has said so on the root window.
        const std::int64_t until = NowNanoseconds() + 20'000'000'000;
        while (NowNanoseconds() < until && windowManagerProcess_.running()) {
            const CommandResult check =
                RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env);
            if (check.output.find("window id") != std::string::npos) {
                return true;
            }
            SleepMs(50);
        }
        return false;
    }

    // Waits until the program's window is mapped and has a client area on the screen, and
    // notes it. A sanitized build on a loaded machine may take many seconds to start.
    bool waitForWindow() {
        const Environment env{{"DISPLAY", display_->name()}};
        const std::int64_t until = NowNanoseconds() + 60'000'000'000;
        while (NowNanoseconds() < until && program_.running()) {
            const CommandResult found = RunCommand(
                {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program_.pid())},
                env);
            std::istringstream ids(found.output);
            if (found.exitCode == 0 && (ids >> window_)) {
                client_ = clientArea();
                if (!client_.isEmpty()) {
                    return true;
                }
            }
            SleepMs(50);
        }
        return false;
    }

    // The window's client area on the screen, as the X server has it now.
    QRect clientArea() const {
        const CommandResult info =
            RunCommand({"xwininfo", "-id", window_}, {{"DISPLAY", display_->name()}});
        const auto value = [&](const std::string& name) {
            const std::size_t at = info.output.find(name);
            return at == std::string::npos ? 0 : std::atoi(info.output.c_str() + at + name.size());
        };
        return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
                value("Height:")};
    }

    // The frame the window manager has put round the window (left, top, right, bottom).
    QMargins frameExtents() const {
        const CommandResult prop = RunCommand({"xprop", "-id", window_, "_NET_FRAME_EXTENTS"},
                                              {{"DISPLAY", display_->name()}});
        const std::size_t at = prop.output.find('=');
        if (at == std::string::npos) {
            return {};
        }
        int left = 0, right = 0, top = 0, bottom = 0;
        char comma = 0;
        std::istringstream in(prop.output.substr(at + 1));
        in >> left >> comma >> right >> comma >> top >> comma >> bottom;
        return {left, top, right, bottom};
    }

    // Gives the screen another size while the program runs, as a projector plugged in does.
    bool resizeScreen(const Screen& screen) {
        const Environment env{{"DISPLAY", display_->name()}};
        const std::string mode = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        // A mode the virtual screen does not have yet is added first (timings do not matter).
        RunCommand({"xrandr", "--newmode", mode, "60", std::to_string(screen.width),
                    std::to_string(screen.width + 8), std::to_string(screen.width + 16),
                    std::to_string(screen.width + 24), std::to_string(screen.height),
                    std::to_string(screen.height + 1), std::to_string(screen.height + 2),
                    std::to_string(screen.height + 3)},
                   env);
        RunCommand({"xrandr", "--addmode", "screen", mode}, env);
        return RunCommand({"xrandr", "--output", "screen", "--mode", mode}, env).exitCode == 0;
    }

    // A control's design place, on the screen at the window's scale.
    QRect onScreen(const QRect& design) const {
        return ScaledRect(design, scale_).translated(client_.topLeft());
    }

    void click(const QRect& design) {
        const QPoint at = onScreen(design).center();
        const CommandResult r = RunCommand(
            {"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
            {{"DISPLAY", display_->name()}});
        ASSERT_EQ(r.exitCode, 0) << "xdotool failed";
    }

    // Screenshots until one satisfies the test, or the time is up; gives the last.
    QImage shotWhen(const std::function<bool(const QImage&)>& ok,
                    std::chrono::milliseconds timeout = 10s) {
        const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
        QImage shot;
        do {
            shot = ScreenShot(display_->name());
            if (!shot.isNull() && ok(shot)) {
                break;
            }
            SleepMs(100);
        } while (NowNanoseconds() < until);
        return shot;
    }

    void keep(const QImage& shot, const std::string& name) const {
        if (const char* dir = std::getenv("HAMONERA_TEST_PICTURES")) {
            shot.save(QString::fromStdString(std::string(dir) + "/" + name));
        }
    }

    std::string machine() const {
        return "(sound server dropouts logged: " + std::to_string(server_.dropoutsLogged()) +
               "; load average " + LoadAverage() + ")";
    }

    ChildProcess program_;
    SessionBus noBus_;  // never started
    bool windowManager_ = false;
    ChildProcess windowManagerProcess_;
    std::string window_;
    QRect client_;
    qreal scale_ = 1.0;
};

TEST_P(SmallScreenEndToEnd, WindowFitsAndNotePlayAndQuitWorkAtTheirScaledPlaces) {
    const Screen screen = GetParam();
    const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    ASSERT_LT(scale_, 1.0);
    EXPECT_EQ(client_.size(), ScaledRect(QRect(QPoint(), kDesignClientSize), scale_).size());
    EXPECT_TRUE(QRect(0, 0, screen.width, screen.height).contains(client_))
        << "window at " << client_.x() << "," << client_.y() << " " << client_.width() << "x"
        << client_.height();

    // Drawn where it is placed: the quit button's pink at its scaled place, the score's white,
    // and the last note button inside the screen.
    const QRect quit = onScreen(kQuit);
    const QImage first = shotWhen([&](const QImage& s) {
        return s.pixelColor(quit.center()) == QColor(255, 192, 255) &&
               s.pixelColor(onScreen(kScore).center() + QPoint(0, 40)) == QColor(Qt::white);
    });
    ASSERT_FALSE(first.isNull()) << "no screenshot from xwd";
    keep(first, "small-screen-" + size + ".png");
    EXPECT_EQ(first.pixelColor(quit.center()), QColor(255, 192, 255)) << "the quit button";
    EXPECT_EQ(first.pixelColor(onScreen(kScore).center() + QPoint(0, 40)), QColor(Qt::white));
    EXPECT_TRUE(first.rect().contains(onScreen(NoteButtonRect(27))));

    // A note button: the score shows the new tone and the button its selected face.
    const QRect note = onScreen(NoteButtonRect(9));
    const QRect score = onScreen(kScore);
    click(NoteButtonRect(9));
    const QImage afterNote = shotWhen([&](const QImage& s) {
        return Changed(first, s, score) > 30 && Changed(first, s, note.adjusted(3, 3, -3, -3)) > 30;
    });
    keep(afterNote, "small-screen-" + size + "-note.png");
    EXPECT_GT(Changed(first, afterNote, score), 30) << "the score did not change";
    EXPECT_GT(Changed(first, afterNote, note.adjusted(3, 3, -3, -3)), 30)
        << "the note button's face did not change";
    // Nothing else on the screen changed: the click went to that one button.
    EXPECT_EQ(Changed(first, afterNote, onScreen(NoteButtonRect(13))), 0);

    // Play: the melody sounds through all four bars.
    SleepMs(300);  // the preview's note has ended
    const std::int64_t played = NowNanoseconds();
    click(kPlay);
    SleepMs(6400);
    // The recording has caught up with the melody's end (the recorder may lag on a busy
    // machine).
    const double from = recorder_.sampleAt(played).value_or(0.0);
    const double to = from + 6.4 * Recorder::kRate;
    const std::int64_t until = NowNanoseconds() + 20'000'000'000;
    while (static_cast<double>(recorder_.samples().size()) < to && NowNanoseconds() < until) {
        SleepMs(100);
    }
    const std::vector<float> recording = recorder_.samples();
    for (int bar = 0; bar < 4; ++bar) {
        const auto a = static_cast<std::size_t>(from + bar * 1.6 * Recorder::kRate);
        const auto n = static_cast<std::size_t>(1.6 * Recorder::kRate);
        ASSERT_LE(a + n, recording.size()) << "the recording is short " << machine();
        const double rms = Rms(std::span<const float>(recording).subspan(a, n));
        EXPECT_GT(rms, 0.003) << "bar " << bar << " after the play click is silent " << machine();
    }

    // Quit: the program ends, and says it went well.
    click(kQuit);
    const std::optional<int> code = program_.wait(10s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after the quit click " << machine();
    EXPECT_EQ(*code, 0);
}

// A window manager frames the window: the window with its real frame fits the screen.
class FramedScreenEndToEnd : public SmallScreenEndToEnd {
protected:
    FramedScreenEndToEnd() { windowManager_ = true; }
};

TEST_P(FramedScreenEndToEnd, WindowWithItsRealFrameFitsAndQuitWorks) {
    const Screen screen = GetParam();
    // The frame is known once the window manager has framed the window; the window then fits
    // itself with it.
    QMargins frame;
    QSize expected;
    const std::int64_t until = NowNanoseconds() + 10'000'000'000;
    do {
        frame = frameExtents();
        scale_ = LayoutScaleFor(QSize(screen.width, screen.height), frame);
        expected = ScaledRect(QRect(QPoint(), kDesignClientSize), scale_).size();
        client_ = clientArea();
        if (!frame.isNull() && client_.size() == expected) {
            break;
        }
        SleepMs(100);
    } while (NowNanoseconds() < until);
    ASSERT_FALSE(frame.isNull()) << "the window manager reported no frame";
    EXPECT_EQ(client_.size(), expected) << "frame " << frame.left() << "," << frame.top() << ","
                                        << frame.right() << "," << frame.bottom();
    EXPECT_TRUE(QRect(0, 0, screen.width, screen.height).contains(client_.marginsAdded(frame)))
        << "window at " << client_.x() << "," << client_.y() << " " << client_.width() << "x"
        << client_.height();

    const QRect quit = onScreen(kQuit);
    const QImage shot = shotWhen(
        [&](const QImage& s) { return s.pixelColor(quit.center()) == QColor(255, 192, 255); });
    keep(shot,
         "framed-" + std::to_string(screen.width) + "x" + std::to_string(screen.height) + ".png");
    EXPECT_EQ(shot.pixelColor(quit.center()), QColor(255, 192, 255)) << "the quit button";
    click(kQuit);
    const std::optional<int> code = program_.wait(10s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after the quit click " << machine();
    EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, FramedScreenEndToEnd,
                         testing::Values(Screen{1024, 768}, Screen{1280, 800}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The screen becomes smaller while the program runs, and then large again.
class ScreenChangeEndToEnd : public SmallScreenEndToEnd {};

TEST_P(ScreenChangeEndToEnd, WindowFollowsTheScreenAsItShrinksAndGrows) {
    ASSERT_EQ(scale_, 1.0);
    EXPECT_EQ(client_, QRect(QPoint(8, 31), kDesignClientSize)) << "as designed on a large screen";

    const Screen projector{1024, 768};
    ASSERT_TRUE(resizeScreen(projector)) << "xrandr could not change the screen's size";
    scale_ = LayoutScaleFor(QSize(projector.width, projector.height), kAssumedFrame);
    const QSize smaller = ScaledRect(QRect(QPoint(), kDesignClientSize), scale_).size();
    const std::int64_t until = NowNanoseconds() + 10'000'000'000;
    while (clientArea().size() != smaller && NowNanoseconds() < until) {
        SleepMs(100);
    }
    client_ = clientArea();
    EXPECT_EQ(client_.size(), smaller);
    EXPECT_TRUE(QRect(0, 0, projector.width, projector.height).contains(client_))
        << "window at " << client_.x() << "," << client_.y();
    const QRect quit = onScreen(kQuit);
    const QImage shot = shotWhen(
        [&](const QImage& s) { return s.pixelColor(quit.center()) == QColor(255, 192, 255); });
    keep(shot, "screen-change-1024x768.png");
    EXPECT_EQ(shot.pixelColor(quit.center()), QColor(255, 192, 255)) << "the quit button";

    // Large again: the design's own size, where the window stands.
    ASSERT_TRUE(resizeScreen(GetParam()));
    const std::int64_t back = NowNanoseconds() + 10'000'000'000;
    while (clientArea().size() != kDesignClientSize && NowNanoseconds() < back) {
        SleepMs(100);
    }
    EXPECT_EQ(clientArea().size(), kDesignClientSize);
    scale_ = 1.0;
    client_ = clientArea();
    click(kQuit);
    const std::optional<int> code = program_.wait(10s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after the quit click " << machine();
    EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenChangeEndToEnd, testing::Values(Screen{1400, 800}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenEndToEnd,
                         testing::Values(Screen{1024, 768}, Screen{1280, 800}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace hamonera::test

int main(int argc, char** argv) {
    return hamonera::test::RunEndToEndTests(argc, argv,
                                            {"xwd", "xrandr", "xwininfo", "xprop", "openbox"});
}

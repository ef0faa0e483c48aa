// The real program as a native Wayland client of weston, on outputs of 1280x800 and 1024x768 at
// 100 % and 2560x1600 at 200 %: every control lies inside the window and the window inside the
// output (the controls' places read through the accessibility bus, the window's place on the
// output from weston's screenshot), a note button pressed through the accessibility bus is
// picked, and the close button of the window's title bar ends the program with exit code 0.
//
// Weston runs with its X11 back end on a private Xvfb, the one way its Debian package gives a
// compositor with a pointer to press the close button with (its headless back end has no seat).
// Qt draws the title bar itself there, as it does on GNOME. Exits with 77 (skipped) where weston,
// Qt's Wayland platform (qt6-wayland), the accessibility bus, pyatspi or the rig's programs are
// missing.
#include <gtest/gtest.h>

#include <QImage>
#include <QLibraryInfo>
#include <QRect>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/AssistiveTools.h"
#include "support/SessionBus.h"
#include "support/ToolCheck.h"
#include "support/gtest/EndToEndTest.h"
#include "window/WindowLayout.h"

namespace hamonera::test {
namespace {

using namespace std::chrono_literals;

const char* const kSocket = "hamonera-wayland";

// The middle of the close button on the title bar Qt draws for a window (its "bradient"
// decoration): from the right end and the top of the window's client area, in its pixels.
constexpr int kCloseFromRight = 14;
constexpr int kCloseAboveClient = 15;

struct Output {
    const char* name;
    int width, height;  // in device pixels
    int scale;
    QSize logical() const { return {width / scale, height / scale}; }
};

struct Control {
    QRect rect;  // in the window's own pixels
    std::string name;
};

// What wayland_window.py read: the window's client size and its controls.
struct Reading {
    QSize window;
    std::vector<Control> controls;
};

Reading Parse(const std::string& output) {
    Reading r;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "window") {
            int w = 0, h = 0;
            in >> w >> h;
            r.window = {w, h};
        } else if (kind == "control") {
            int x = 0, y = 0, w = 0, h = 0;
            in >> x >> y >> w >> h;
            std::string rest;
            std::getline(in, rest);
            r.controls.push_back({QRect(x, y, w, h), rest});
        }
    }
    return r;
}

// The window's client area on the output, in device pixels: the bounding box of the window's
// background colour, which nothing else on the output has.
QRect ClientArea(const QImage& shot) {
    const QRgb window =
        qRgb(layout::kWindowColor.red, layout::kWindowColor.green, layout::kWindowColor.blue);
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if ((row[x] & 0xffffff) == (window & 0xffffff)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

class WaylandEndToEnd : public EndToEndTest, public testing::WithParamInterface<Output> {
protected:
    void TearDown() override {
        program_.stop();
        bus_.stop();
        weston_.stop();
        if (HasFailure()) {
            std::cout << "---- weston.log (last lines)\n" << LogTail(path("weston.log"), 30);
        }
        EndToEndTest::TearDown();
    }

    // weston's screenshot of the whole output, or a null image.
    QImage screenshot() {
        const std::filesystem::path shots = path("shots");
        std::filesystem::remove_all(shots);
        std::filesystem::create_directory(shots);
        const CommandResult r =
            RunCommand({"sh", "-c", "cd \"$0\" && exec weston-screenshooter", shots.string()},
                       compositorClient(), 20s);
        if (r.exitCode != 0) {
            return {};
        }
        for (const auto& entry : std::filesystem::directory_iterator(shots)) {
            QImage image(QString::fromStdString(entry.path().string()));
            if (!image.isNull()) {
                return image.convertToFormat(QImage::Format_RGB32);
            }
        }
        return {};
    }

    Environment compositorClient() const {
        return {{"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", kSocket}};
    }

    std::string runtime_;
    ChildProcess weston_;
    SessionBus bus_;
    ChildProcess program_;
};

TEST_P(WaylandEndToEnd, ControlsInsideTheOutputAPressActsAndACloseEndsTheProgram) {
    const Output& out = GetParam();
    const QSize logical = out.logical();
    // The X screen holds weston's output window, at its top-left corner.
    ASSERT_NO_FATAL_FAILURE(startServerAndDisplay(
        false, std::to_string(out.width + 16) + "x" + std::to_string(out.height + 16) + "x24"));
    // The test's private folder (mode 0700) is the runtime folder of weston and its clients, as
    // it is the sound server's.
    runtime_ = folder_.path();

    ASSERT_TRUE(weston_.start(
        {"weston", "--backend=x11-backend.so", "--use-pixman",
         "--width=" + std::to_string(logical.width()),
         "--height=" + std::to_string(logical.height()), "--scale=" + std::to_string(out.scale),
         std::string("--socket=") + kSocket, "--debug", "--no-config", "--idle-time=0"},
        {{"DISPLAY", display_->name()}, {"XDG_RUNTIME_DIR", runtime_}}, path("weston.log")));
    const std::string socket = runtime_ + "/" + kSocket;
    for (int i = 0; i < 300 && weston_.running() && !SocketTakesConnections(socket); ++i) {
        SleepMs(100);
    }
    ASSERT_TRUE(SocketTakesConnections(socket)) << "weston did not start";
    ASSERT_TRUE(bus_.start({{"XDG_RUNTIME_DIR", runtime_}})) << "the session bus did not start";

    Environment env = server_.clientEnvironment();
    for (auto& variable : compositorClient()) {
        env.push_back(variable);
    }
    env.emplace_back("QT_QPA_PLATFORM", "wayland");
    env.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.push_back(bus_.clientVariable());
    ASSERT_TRUE(program_.start({HAMONERA_PROGRAM}, env, path("hamonera.log")));

    // The controls' places in the window, and a press through the accessibility bus.
    const CommandResult read =
        RunCommand({PythonWithPyatspi(), HAMONERA_WAYLAND_WINDOW}, {bus_.clientVariable()}, 120s);
    std::cout << "---- wayland_window.py (exit " << read.exitCode << ")\n" << read.output;
    EXPECT_EQ(read.exitCode, 0);
    const Reading reading = Parse(read.output);
    ASSERT_FALSE(reading.window.isEmpty()) << "the window was not read";
    ASSERT_GT(reading.controls.size(), 40u);
    EXPECT_LE(reading.window.width(), logical.width());
    EXPECT_LE(reading.window.height(), logical.height());

    // The window's place on the output, once weston shows it at the size it has.
    QImage shot;
    QRect client;  // in the window's pixels on the output
    for (int i = 0; i < 100; ++i) {
        shot = screenshot();
        client = ClientArea(shot);
        if (!client.isEmpty() && client.size() == reading.window * out.scale) {
            break;
        }
        SleepMs(200);
    }
    ASSERT_FALSE(shot.isNull()) << "no screenshot from weston-screenshooter";
    EXPECT_EQ(shot.size(), QSize(out.width, out.height));
    ASSERT_EQ(client.size(), reading.window * out.scale)
        << "the window's background seen at " << client.x() << "," << client.y() << " "
        << client.width() << "x" << client.height();
    const QPoint origin = client.topLeft() / out.scale;
    const QRect output(QPoint(0, 0), logical);
    EXPECT_TRUE(output.contains(QRect(origin, reading.window)));
    for (const Control& c : reading.controls) {
        EXPECT_TRUE(output.contains(c.rect.translated(origin)))
            << c.name << " at " << c.rect.x() << "," << c.rect.y() << " in the window at "
            << origin.x() << "," << origin.y();
    }

    // The close button of the title bar: the program ends by itself, as the quit button ends it.
    const QPoint close =
        (origin + QPoint(reading.window.width() - kCloseFromRight, -kCloseAboveClient)) * out.scale;
    const Environment x{{"DISPLAY", display_->name()}};
    const auto moveTo = [&](QPoint at) {
        RunCommand({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())}, x);
        SleepMs(300);
    };
    std::optional<int> exitCode;
    for (int i = 0; i < 3 && !exitCode; ++i) {
        // weston follows the X pointer from when it enters weston's window: it comes in from the
        // screen's margin outside it, then moves to the button.
        moveTo({out.width + 8, out.height + 8});
        moveTo(close);
        RunCommand({"xdotool", "click", "1"}, x);
        exitCode = program_.wait(10s);
    }
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end when its window was closed";
    EXPECT_EQ(*exitCode, 0);

    bus_.stop();
    EXPECT_EQ(bus_.processesLeft(), 0) << "processes the session bus started are still running";
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandEndToEnd,
                         testing::Values(Output{"1280x800", 1280, 800, 1},
                                         Output{"1024x768", 1024, 768, 1},
                                         Output{"2560x1600_at_200", 2560, 1600, 2}),
                         [](const testing::TestParamInfo<Output>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hamonera::test

int main(int argc, char** argv) {
    using namespace hamonera::test;
    std::vector<std::string> needed{"weston", "weston-screenshooter", "dbus-daemon"};
    std::vector<std::string> missing;
    for (const std::string& tool : needed) {
        if (FindOnPath(tool).empty()) {
            missing.push_back(tool);
        }
    }
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (!std::filesystem::exists((plugins + "/platforms/libqwayland-generic.so").toStdString())) {
        missing.emplace_back("Qt's Wayland platform (qt6-wayland)");
    }
    if (AccessibilityBusLauncher().empty()) {
        missing.emplace_back("at-spi-bus-launcher (at-spi2-core)");
    }
    if (PythonWithPyatspi().empty()) {
        missing.emplace_back("python3 with pyatspi (python3-pyatspi)");
    }
    if (SkipWhenMissing(missing)) {
        return kSkipped;
    }
    return RunEndToEndTests(argc, argv);
}

// The real program's window destroyed by another X client while a melody plays, as some session
// tools and kiosk managers do: the program ends as its quit button ends it, with exit status 0,
// and the melody stops with it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/AudioAnalysis.h"
#include "support/ControlPoints.h"
#include "support/gtest/EndToEndTest.h"

namespace hamonera::test {
namespace {

constexpr double kRate = Recorder::kRate;

std::span<const float> Stretch(const std::vector<float>& x, double from, double to) {
    const auto a = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, from) * kRate));
    const auto b = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, to) * kRate));
    return std::span<const float>(x).subspan(a, b > a ? b - a : 0);
}

double Dbfs(std::span<const float> x) {
    return Decibels(std::max(Rms(x), 1e-9));
}

class WindowClosedEndToEnd : public ProgramEndToEndTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startProgram(HAMONERA_PROGRAM, false));
        const CommandResult found = RunCommand(
            {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program_.pid())},
            {{"DISPLAY", display_->name()}});
        std::istringstream ids(found.output);
        ASSERT_TRUE(ids >> window_) << "no window id from xdotool";
        SleepMs(400);
    }

    // The program's exit status once it has ended by itself, or empty if it still runs after the
    // timeout. Reaped here, so the rig then finds nothing left to stop.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout) {
        const pid_t pid = program_.pid();
        const std::int64_t until = NowNanoseconds() + timeout.count() * 1'000'000;
        while (pid > 0) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                program_.running();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (NowNanoseconds() >= until) {
                break;
            }
            SleepMs(20);
        }
        return std::nullopt;
    }

    std::uint32_t window_ = 0;
};

// The melody plays; during its second note another client destroys the window. The program
// ends with status 0 and nothing sounds after it has.
TEST_F(WindowClosedEndToEnd, DestroyedByAnotherClientTheProgramQuits) {
    const ClickTime play = mouse_.click(program_, kPlayButton.x, kPlayButton.y);
    ASSERT_TRUE(play.ok) << "xdotool failed";
    SleepMs(1000);
    const std::int64_t closedAt = NowNanoseconds();
    ASSERT_EQ(RunCommand({"xdotool", "windowclose", std::to_string(window_)},
                         {{"DISPLAY", display_->name()}})
                  .exitCode,
              0)
        << "xdotool windowclose failed";
    const std::optional<int> status = exitStatus(std::chrono::milliseconds(5000));
    const std::int64_t endedBy = NowNanoseconds();
    ASSERT_TRUE(status.has_value()) << "the program still runs 5 s after its window went";
    EXPECT_EQ(*status, 0);

    SleepMs(900);
    recorder_.stop();
    const std::vector<float> recording = recorder_.samples();
    const auto seconds = [&](std::int64_t ns) {
        return recorder_.sampleAt(ns).value_or(0.0) / kRate;
    };
    const double playing = Dbfs(Stretch(recording, seconds(closedAt) - 0.6, seconds(closedAt)));
    const double after = Dbfs(Stretch(recording, seconds(endedBy) + 0.3, seconds(endedBy) + 0.6));
    ASSERT_GT(static_cast<double>(recording.size()) / kRate, seconds(endedBy) + 0.6);
    EXPECT_GT(playing, -60.0) << "the melody was not heard before the window went";
    EXPECT_LT(after, -70.0) << "sound after the program ended; " << server_.dropoutsLogged()
                            << " dropouts logged";
    std::printf(
        "window gone after %.0f ms of the melody; %.1f dBFS while playing, %.1f dBFS "
        "after the exit\n",
        static_cast<double>(closedAt - play.releaseSentBy) / 1e6, playing, after);
}

}  // namespace
}  // namespace hamonera::test

int main(int argc, char** argv) {
    return hamonera::test::RunEndToEndTests(argc, argv);
}

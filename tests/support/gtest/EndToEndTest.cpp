// What the end-to-end tests share: their fixtures and their main().
#include "support/gtest/EndToEndTest.h"

#include <fstream>
#include <iostream>
#include <string>

#include "support/ToolCheck.h"

namespace hamonera::test {

// Brings the rig up in order of dependence, server and display before the recorder and program
// that use them, and takes it down from the clients back. The start methods report failure through
// fatal assertions, which return only from the function they stand in. After a failed test
// TearDown also prints the machine's load and the ends of the logs.
void EndToEndTest::startServerAndDisplay(bool debugLog, const std::string& screen) {
    ASSERT_TRUE(folder_.ok());
    ASSERT_TRUE(server_.start(debugLog)) << "the PulseAudio server did not start";
    display_ = std::make_unique<VirtualDisplay>(folder_.path(), screen);
    ASSERT_TRUE(display_->start()) << "Xvfb did not start";
}

bool EndToEndTest::startRecorder() {
    return recorder_.start(server_, path("parec.log")) && recorder_.waitUntilFlowing();
}

void EndToEndTest::TearDown() {
    recorder_.stop();
    server_.stop();
    // Null when the server failed to start, since the display is only created after it.
    if (display_) {
        display_->stop();
    }
    if (HasFailure()) {
        // What the machine was doing, so that a run disturbed by load tells from a fault.
        std::ifstream loadavg("/proc/loadavg");
        std::string load;
        std::getline(loadavg, load);
        std::cout << "---- machine: load average " << load << "; " << server_.dropoutsLogged()
                  << " dropouts logged by the sound server\n";
        for (const char* log : {"hamonera.log", "pulseaudio.log"}) {
            std::cout << "---- " << log << " (last lines)\n" << LogTail(path(log), 40);
        }
    }
}

void ProgramEndToEndTest::startProgram(const std::string& program, bool debugLog) {
    // A fatal failure inside the call would not stop this function by itself; the wrapper makes it
    // return too.
    ASSERT_NO_FATAL_FAILURE(startServerAndDisplay(debugLog));
    ASSERT_TRUE(mouse_.start(*display_)) << "xdotool did not start";
    ASSERT_TRUE(startRecorder()) << "the recorder did not start";
    ASSERT_TRUE(program_.start(program, *display_, server_, path("hamonera.log")));
    ASSERT_TRUE(program_.waitForWindow()) << "the window did not appear";
}

void ProgramEndToEndTest::TearDown() {
    // Mouse and program go first, while the display and server they are connected to still run.
    mouse_.stop();
    program_.stop();
    EndToEndTest::TearDown();
}

int RunEndToEndTests(int argc, char** argv, const std::vector<std::string>& alsoNeeded) {
    std::vector<std::string> missing = MissingTools();
    for (const std::string& tool : alsoNeeded) {
        if (FindOnPath(tool).empty()) {
            missing.push_back(tool);
        }
    }
    // Checked before any test runs, so one missing tool skips the whole binary.
    if (SkipWhenMissing(missing)) {
        return kSkipped;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace hamonera::test

#pragma once

// What the end-to-end tests share: their fixtures, which start a private sound server, a virtual
// display, a recorder on the server's sink and, for most, the program with a mouse, stop them all
// as the test ends and print the end of the logs when it failed; and their main(), which skips
// where the programs they drive are missing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Mouse.h"
#include "support/Processes.h"
#include "support/Program.h"
#include "support/Recorder.h"
#include "support/SoundServer.h"
#include "support/VirtualDisplay.h"

namespace hamonera::test {

// A private folder with a sound server, a virtual display and a recorder on the server's sink.
class EndToEndTest : public testing::Test {
protected:
    // Starts the sound server (with its debug log, which reports every underrun, when asked) and
    // a virtual display with one screen of the given size ("WIDTHxHEIGHTxDEPTH"). Fails the test
    // when one does not start.
    void startServerAndDisplay(bool debugLog, const std::string& screen = "1400x800x24");
    // Starts the recorder on the server's sink and waits until it delivers.
    bool startRecorder();
    // Stops the recorder, the server and the display; prints the logs' ends if the test failed.
    void TearDown() override;

    std::string path(const char* name) const { return folder_.path() + "/" + name; }

    TempFolder folder_;
    SoundServer server_{folder_.path()};
    std::unique_ptr<VirtualDisplay> display_;
    Recorder recorder_;
};

// The same with the program on that display, playing through that server, and a mouse.
class ProgramEndToEndTest : public EndToEndTest {
protected:
    // Starts the server, the display, the mouse, the recorder and the program at `program`, and
    // waits for its window. Fails the test when one does not start.
    void startProgram(const std::string& program, bool debugLog);
    // Stops the mouse and the program, then the rest.
    void TearDown() override;

    Mouse mouse_;
    Program program_;
};

// main() of an end-to-end test: runs the tests, or says what is missing and exits with kSkipped
// where the rig's programs or those in `alsoNeeded` are not installed.
int RunEndToEndTests(int argc, char** argv, const std::vector<std::string>& alsoNeeded = {});

}  // namespace hamonera::test

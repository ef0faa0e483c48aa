// Whether the programs a test drives are installed, and the skip when they are not.
#include "support/ToolCheck.h"

#include "support/SoundServer.h"

#include <cstdio>

#include "support/Processes.h"

namespace hamonera::test {

// Builds the list of programs to look for, searches PATH for each, and turns whatever is absent
// into one printed line and a true result. The caller does the exiting.
std::vector<std::string> MissingTools() {
    std::vector<std::string> missing;
    std::vector<const char*> tools{"parec", "pacat", "pactl", "Xvfb", "xdotool", "stdbuf"};
    // The same environment choice is SoundServer's default, so the list matches the server a test
    // will start.
    if (SoundServer::KindFromEnvironment() == SoundServer::Kind::PipeWire) {
        tools.insert(tools.end(), {"pipewire", "wireplumber", "dbus-daemon", "pw-dump"});
    } else {
        tools.push_back("pulseaudio");
    }
    for (const char* tool : tools) {
        if (FindOnPath(tool).empty()) {
            missing.emplace_back(tool);
        }
    }
    return missing;
}

bool SkipWhenMissing(const std::vector<std::string>& missing) {
    if (missing.empty()) {
        return false;
    }
    std::string names;
    for (const std::string& m : missing) {
        // The blank goes before each name, giving "not installed: parec Xvfb".
        names += " " + m;
    }
    std::printf("skipped, not installed:%s\n", names.c_str());
    std::fflush(stdout);
    return true;
}

}  // namespace hamonera::test

// The probe says that nothing can sound only where the default output, built, would count 0:
// no ALSA device node, and no soundfont or no sound server socket that libpulse would try.
// Every place it reads is made here, in a folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "sound/SoundProbe.h"
#include "support/Processes.h"

namespace hamonera {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, since an ofstream creates none. Sockets and device nodes are
// ordinary files here too, so the cases turn on whether a name is there, not on what kind of file
// it is.
void Touch(const fs::path& path, const std::string& text = {}) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Rows give their fields in this order and may stop early, so one that sets display has to spell
// out config and soundFont before it.
struct Case {
    const char* name;
    bool nothing;  // what the probe should say
    // Made under the test's folder: ALSA's nodes under "snd/", the runtime folder "run/", the
    // system's socket "system/native", configuration files under "conf/".
    std::vector<std::string> files;
    std::map<std::string, std::string> environment;  // "@" stands for the test's folder
    // Empty means that no client.conf is made at all, not that an empty one is.
    std::string config = {};                         // the text of conf/client.conf
    bool soundFont = true;
    int display = -1;  // -1: nothing to ask; 0 or 1: what the display says
};

// Rows expecting false include those where the probe cannot be sure: a host name, no runtime
// folder, a display that cannot be asked. A named socket is judged by its file: unix:@/run/none
// alone expects true, but false once a second address names run/pulse and that file is made.
// PULSE_SERVER outranks the display, yet not PipeWire's socket, which is enough by itself.
const Case kCases[] = {
    {"no node, no socket", true, {}, {{"PULSE_SERVER", "unix:@/run/none"}}},
    {"a sequencer", false, {"snd/seq"}, {{"PULSE_SERVER", "unix:@/run/none"}}},
    {"a playback device", false, {"snd/pcmC0D0p"}, {{"PULSE_SERVER", "unix:@/run/none"}}},
    {"a capture device only",
     true,
     {"snd/pcmC0D0c", "snd/controlC0"},
     {{"PULSE_SERVER", "unix:@/run/none"}}},
    {"the named socket there", false, {"run/pulse"}, {{"PULSE_SERVER", "unix:@/run/pulse"}}},
    {"the named socket as a bare path", false, {"run/pulse"}, {{"PULSE_SERVER", "@/run/pulse"}}},
    {"a second named socket there",
     false,
     {"run/pulse"},
     {{"PULSE_SERVER", "unix:@/run/none unix:@/run/pulse"}}},
    {"a machine's socket, missing", true, {}, {{"PULSE_SERVER", "{1234}unix:@/run/none"}}},
    {"a network server", false, {}, {{"PULSE_SERVER", "tcp:localhost:4713"}}},
    {"a host name", false, {}, {{"PULSE_SERVER", "sound.example"}}},
    {"a socket but no soundfont",
     true,
     {"run/pulse"},
     {{"PULSE_SERVER", "unix:@/run/pulse"}},
     "",
     false},
    {"the user's runtime folder, no socket", true, {"run/.keep"}, {{"XDG_RUNTIME_DIR", "@/run"}}},
    {"the user's socket", false, {"run/pulse/native"}, {{"XDG_RUNTIME_DIR", "@/run"}}},
    {"the user's socket by PULSE_RUNTIME_PATH",
     false,
     {"other/native"},
     {{"XDG_RUNTIME_DIR", "@/run"}, {"PULSE_RUNTIME_PATH", "@/other"}}},
    {"the system's socket", false, {"system/native"}, {{"XDG_RUNTIME_DIR", "@/run"}}},
    {"no runtime folder", false, {}, {}},
    {"PipeWire's socket without PulseAudio's",
     false,
     {"run/pipewire-0"},
     {{"XDG_RUNTIME_DIR", "@/run"}}},
    {"PipeWire's socket in its own runtime folder",
     false,
     {"pw/pipewire-0"},
     {{"XDG_RUNTIME_DIR", "@/run"}, {"PIPEWIRE_RUNTIME_DIR", "@/pw"}}},
    {"PipeWire's system socket, no runtime folder named",
     false,
     {"system/pipewire-0"},
     {{"PULSE_SERVER", "unix:@/run/none"}}},
    {"a PipeWire server named",
     false,
     {},
     {{"XDG_RUNTIME_DIR", "@/run"}, {"PIPEWIRE_REMOTE", "pipewire-1"}}},
    {"PipeWire's socket beside a named PulseAudio server that is missing",
     false,
     {"run/pipewire-0"},
     {{"XDG_RUNTIME_DIR", "@/run"}, {"PULSE_SERVER", "unix:@/run/none"}}},
    {"a configuration naming a server",
     false,
     {},
     {{"XDG_RUNTIME_DIR", "@/run"}},
     "default-server = tcp:sound.example\n"},
    {"a configuration letting it try the network",
     false,
     {},
     {{"XDG_RUNTIME_DIR", "@/run"}},
     "  auto-connect-localhost=yes\n"},
    {"a configuration with all of it commented out",
     true,
     {},
     {{"XDG_RUNTIME_DIR", "@/run"}},
     "; default-server =\n# auto-connect-display = no\n\nautospawn = no\n"},
    {"a display naming no server",
     true,
     {},
     {{"XDG_RUNTIME_DIR", "@/run"}, {"DISPLAY", ":9"}},
     "",
     true,
     0},
    {"a display naming a server",
     false,
     {},
     {{"XDG_RUNTIME_DIR", "@/run"}, {"DISPLAY", ":9"}},
     "",
     true,
     1},
    {"a display that cannot be asked",
     false,
     {},
     {{"XDG_RUNTIME_DIR", "@/run"}, {"DISPLAY", ":9"}},
     "",
     true,
     -1},
    {"a named server, whatever the display says",
     true,
     {},
     {{"PULSE_SERVER", "unix:@/run/none"}, {"DISPLAY", ":9"}},
     "",
     true,
     1},
};

// Builds each row's files and settings in a fresh folder, so nothing made for one case can sway
// the next, then asks the probe once.
TEST(SoundProbe, SaysNothingCanSoundOnlyWhereNothingCould) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        ASSERT_TRUE(folder.ok());
        const fs::path root = folder.path();
        for (const std::string& file : c.files) {
            Touch(root / file);
        }
        // Made in every case; a row without a soundfont is pointed at sf/none.sf2 instead, which
        // is never made.
        Touch(root / "sf/piano.sf2", "RIFF");
        std::map<std::string, std::string> environment;
        for (const auto& [name, value] : c.environment) {
            std::string v = value;
            // Each round replaces the first "@" left, so a value with two addresses takes two
            // rounds.
            for (std::size_t at; (at = v.find('@')) != std::string::npos;) {
                v.replace(at, 1, root.string());
            }
            environment[name] = v;
        }
        SoundProbePlaces places;
        places.alsaDevices = (root / "snd").string();
        places.systemServer = (root / "system/native").string();
        places.systemPipeWire = (root / "system/pipewire-0").string();
        // One entry is a file and the other a folder. The folder is not made in this test, and the
        // file only for rows with a config, so missing places must not count as naming a server.
        places.clientConfigs = {(root / "conf/client.conf").string(),
                                (root / "conf/client.conf.d").string()};
        if (!c.config.empty()) {
            Touch(root / "conf/client.conf", c.config);
        }
        places.soundFonts = {(root / (c.soundFont ? "sf/piano.sf2" : "sf/none.sf2")).string()};
        // Answers as getenv does, with nullptr for a name the row does not list, so the test
        // process's own variables stay out. The pointer leads into the map, which has to stay
        // unchanged while the probe runs.
        places.environment = [&environment](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found != environment.end() ? found->second.c_str() : nullptr;
        };
        // At -1 the function stays unset, which with DISPLAY given must leave the answer at false.
        if (c.display >= 0) {
            places.displayNamesServer = [&c] { return c.display == 1; };
        }
        EXPECT_EQ(NothingCanSound(places), c.nothing);
    }
}

// Asks twice with the same places and adds one file in between, so the changed answer can come
// only from reading that file in the folder.
TEST(SoundProbe, AConfigurationFolderIsReadFileByFile) {
    test::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const fs::path root = folder.path();
    Touch(root / "sf/piano.sf2", "RIFF");
    Touch(root / "conf.d/00-quiet.conf", "; nothing\n");
    SoundProbePlaces places;
    places.alsaDevices = (root / "snd").string();
    places.systemServer = (root / "system/native").string();
    places.clientConfigs = {(root / "conf.d").string()};
    places.soundFonts = {(root / "sf/piano.sf2").string()};
    const std::string runtime = (root / "run").string();
    // The runtime folder has to be named, though it is never made: with none named the probe
    // answers false, and the first expectation would fail.
    places.environment = [&runtime](const char* name) -> const char* {
        return std::string(name) == "XDG_RUNTIME_DIR" ? runtime.c_str() : nullptr;
    };
    EXPECT_TRUE(NothingCanSound(places));
    // Naming a server in a configuration is enough, even by a socket path this test does not make;
    // in PULSE_SERVER the same kind of address counts only if its file is there.
    Touch(root / "conf.d/50-server.conf", "default-server = unix:/elsewhere/native\n");
    EXPECT_FALSE(NothingCanSound(places));
}

}  // namespace
}  // namespace hamonera

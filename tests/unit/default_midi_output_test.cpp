// The program's MIDI output where there is nothing to play on, and where a sound server runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "sound/AlsaSequencerOutput.h"
#include "sound/DefaultMidiOutput.h"
#include "sound/FluidSynthOutput.h"
#include "sound/Module1.h"
#include "sound/SoundFontPaths.h"

namespace hamonera {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// ALSA's devices, sound cards and the sequencer alike, live here.
bool MachineHasSoundDevices() {
    return std::filesystem::exists("/dev/snd");
}

// A sound server that refuses every connection, whatever the machine runs.
class NoSoundServerTest : public testing::Test {
protected:
    ScopedEnv server_{"PULSE_SERVER", "unix:/nonexistent/hamonera-no-sound-server"};
};

TEST_F(NoSoundServerTest, DefaultOutputCountsNothingAndIgnoresEverything) {
    if (MachineHasSoundDevices()) {
        GTEST_SKIP() << "this machine has ALSA devices";
    }
    const auto start = std::chrono::steady_clock::now();
    DefaultMidiOutput output;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::cout << "giving up took " << took.count() << " ms\n";

    EXPECT_FALSE(output.hasEmbeddedSynth());
    EXPECT_EQ(output.deviceCount(), 0);
    EXPECT_EQ(output.openDefault(), 0u);
    EXPECT_FALSE(output.playsOnEmbeddedSynth());
    for (const MidiHandle handle : {MidiHandle{0}, DefaultMidiOutput::kHandle}) {
        output.sendShortMessage(handle, Module1::NoteOnMessage(7));
        output.sendShortMessage(handle, Module1::NoteOffMessage(7));
        output.close(handle);
    }
    EXPECT_EQ(output.openDefault(), 0u) << "a close made a later open succeed";
}

TEST(AlsaSequencerOutputTest, CountsNoPortsWithoutASequencer) {
    if (std::filesystem::exists("/dev/snd/seq")) {
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    }
    EXPECT_NO_THROW({
        AlsaSequencerOutput output;
        EXPECT_EQ(output.deviceCount(), 0);
        EXPECT_TRUE(output.portNames().empty());
        EXPECT_EQ(output.openDefault(), 0u);
        output.sendShortMessage(AlsaSequencerOutput::kHandle, Module1::NoteOnMessage(0));
        output.close(AlsaSequencerOutput::kHandle);
    });
}

TEST(AlsaSequencerOutputTest, MidiThroughIsNotASoundingPort) {
    struct Case {
        const char* name;
        bool counts;
    };
    const Case cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", false},
        {"FLUID Synth (4121):Synth input port (4121:0) 128:0", true},
        {"TiMidity:TiMidity port 0 129:0", true},
        {"USB MIDI Interface:USB MIDI Interface MIDI 1 20:0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlsaSequencerOutput::CountsAsOutput(c.name), c.counts) << c.name;
    }
}

// PulseAudio of the test's own, with a sink that plays into nothing, on a socket in a fresh
// folder. Not running when there is no pulseaudio program or it does not come up.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        char folder[] = "/tmp/hamonera-pulse-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        folder_ = folder;
        const std::string socket = folder_ + "/native";
        const std::string protocol =
            "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("HOME", folder_.c_str(), 1);
            setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--disable-shm=yes", "--use-pid-file=no", "--load=module-null-sink",
                   protocol.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) {
            return;
        }
        // Up once the socket is there; gone if the program exits first.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            struct stat info {};
            if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
                address_ = "unix:" + socket;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    ~PrivateSoundServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (!folder_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(folder_, error);
        }
    }

    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool running() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    std::string folder_;
    std::string address_;
    pid_t pid_ = -1;
};

TEST(SoundServerTest, EmbeddedSynthPlaysThroughTheServerAndIsOpenedFirst) {
    if (InstalledSystemSoundFonts().empty()) {
        GTEST_SKIP() << "no General MIDI soundfont is installed";
    }
    PrivateSoundServer server;
    if (!server.running()) {
        GTEST_SKIP() << "no PulseAudio server could be started";
    }
    const ScopedEnv pointAtServer("PULSE_SERVER", server.address());

    {
        FluidSynthOutput synth;
        EXPECT_TRUE(synth.available());
        EXPECT_EQ(synth.audioDriverName(), "pulseaudio");
        EXPECT_EQ(synth.deviceCount(), 1);
    }

    DefaultMidiOutput output;
    ASSERT_TRUE(output.hasEmbeddedSynth());
    EXPECT_GE(output.deviceCount(), 1);
    const MidiHandle handle = output.openDefault();
    EXPECT_NE(handle, 0u);
    EXPECT_TRUE(output.playsOnEmbeddedSynth());
    output.sendShortMessage(handle, Module1::NoteOnMessage(7));
    output.sendShortMessage(handle, Module1::NoteOffMessage(7));
    output.close(handle);
    EXPECT_FALSE(output.playsOnEmbeddedSynth());
}

}  // namespace
}  // namespace hamonera

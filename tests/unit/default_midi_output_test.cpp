// The program's MIDI output where there is nothing to play on, and where a sound server runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "sound/AlsaSequencerOutput.h"
#include "sound/DefaultMidiOutput.h"
#include "sound/FluidSynthOutput.h"
#include "sound/NotePlayer.h"
#include "support/SoundServer.h"
#include "support/gtest/SoundFontSkip.h"

namespace hamonera {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string before setenv below, because the pointer getenv returns may no
            // longer be valid once the environment changes.
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed again, not left as an empty string, since
    // getenv tells the two apart.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, at the end of its own life.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept and the destructor reads it again, so the name must outlive the
    // object; the callers here pass string literals.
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
    // As a fixture member it is set before the test body runs and restored after it, so every
    // output built in the body sees the unreachable address.
    ScopedEnv server_{"PULSE_SERVER", "unix:/nonexistent/hamonera-no-sound-server"};
};

TEST_F(NoSoundServerTest, DefaultOutputCountsNothingAndIgnoresEverything) {
    // PULSE_SERVER only rules out a sound server; with ALSA devices present the count of 0
    // expected below could not be relied on.
    if (MachineHasSoundDevices()) {
        GTEST_SKIP() << "this machine has ALSA devices";
    }
    const auto start = std::chrono::steady_clock::now();
    DefaultMidiOutput output;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // The time is printed for the reader and not checked, so a slow machine does not fail the
    // test.
    std::cout << "giving up took " << took.count() << " ms\n";

    EXPECT_FALSE(output.hasEmbeddedSynth());
    EXPECT_EQ(output.deviceCount(), 0);
    EXPECT_EQ(output.openDefault(), 0u);
    EXPECT_FALSE(output.playsOnEmbeddedSynth());
    // Both the handle the failed open gave and the one a successful open would give must be
    // harmless to send on and to close.
    for (const MidiHandle handle : {MidiHandle{0}, kOpenHandle}) {
        output.sendShortMessage(handle, NotePlayer::NoteOnMessage(7));
        output.sendShortMessage(handle, NotePlayer::NoteOffMessage(7));
        output.close(handle);
    }
    EXPECT_EQ(output.openDefault(), 0u) << "a close made a later open succeed";
}

TEST(AlsaSequencerOutputTest, CountsNoPortsWithoutASequencer) {
    // Narrower than MachineHasSoundDevices: a machine with sound cards but no sequencer still runs
    // this test.
    if (std::filesystem::exists("/dev/snd/seq")) {
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    }
    EXPECT_NO_THROW({
        AlsaSequencerOutput output;
        EXPECT_EQ(output.deviceCount(), 0);
        EXPECT_TRUE(output.portNames().empty());
        EXPECT_EQ(output.openDefault(), 0u);
        output.sendShortMessage(kOpenHandle, NotePlayer::NoteOnMessage(0));
        output.close(kOpenHandle);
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

TEST(SoundServerTest, EmbeddedSynthPlaysThroughTheServerAndIsOpenedFirst) {
    HAMONERA_SKIP_WITHOUT_SOUNDFONT();
    // Declared before the server, so it is destroyed after it and the server's folder lasts as
    // long as the server.
    test::TempFolder folder;
    test::SoundServer server(folder.path());
    if (!server.start()) {
        GTEST_SKIP() << "no PulseAudio server could be started";
    }
    const ScopedEnv pointAtServer("PULSE_SERVER", server.address());
    // A desktop's own PipeWire would be chosen before the private PulseAudio.
    const ScopedEnv onlyPulse("HAMONERA_AUDIO_STREAM", "pulseaudio");

    {
        // The inner scope ends this synthesizer before DefaultMidiOutput is built below.
        FluidSynthOutput synth;
        EXPECT_TRUE(synth.available());
        EXPECT_EQ(synth.audioDriverName(), "pulseaudio");
        EXPECT_EQ(synth.deviceCount(), 1);
    }

    DefaultMidiOutput output;
    ASSERT_TRUE(output.hasEmbeddedSynth());
    // A lower bound only, so that a machine with further ports passes too.
    EXPECT_GE(output.deviceCount(), 1);
    const MidiHandle handle = output.openDefault();
    EXPECT_NE(handle, 0u);
    EXPECT_TRUE(output.playsOnEmbeddedSynth());
    output.sendShortMessage(handle, NotePlayer::NoteOnMessage(7));
    output.sendShortMessage(handle, NotePlayer::NoteOffMessage(7));
    output.close(handle);
    EXPECT_FALSE(output.playsOnEmbeddedSynth());
}

}  // namespace
}  // namespace hamonera

// The real program, its embedded synthesizer and a real sound server, heard through a recording
// of the server's output: the play button plays the melody, a note button its note, and the
// program lives through the sound server going away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/AudioAnalysis.h"
#include "support/ControlPoints.h"
#include "support/gtest/EndToEndTest.h"

namespace hamonera::test {
namespace {

constexpr double kRate = Recorder::kRate;
constexpr double kG4 = 391.995;
constexpr double kA4 = 440.0;
constexpr double kB4 = 493.883;

void SleepUntil(std::int64_t nanoseconds) {
    const std::int64_t left = nanoseconds - NowNanoseconds();
    if (left > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
}

std::int64_t Seconds(double s) {
    return static_cast<std::int64_t>(s * 1e9);
}

std::span<const float> Stretch(const std::vector<float>& x, double from, double to) {
    const auto a = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, from) * kRate));
    const auto b = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, to) * kRate));
    return std::span<const float>(x).subspan(a, b > a ? b - a : 0);
}

// The onsets of one note in a recording that fall between two times of the recording.
std::vector<Onset> OnsetsOf(const std::vector<float>& recording, std::int16_t semitone,
                            double from = 0.0, double to = 1e9) {
    const std::vector<float> attack = AttackOf(RenderNote(semitone, 1.0, 0.2), 0.02, kRate);
    std::vector<Onset> onsets = FindOnsets(recording, attack, kRate);
    std::erase_if(onsets, [&](const Onset& o) { return o.seconds < from || o.seconds > to; });
    return onsets;
}

std::optional<double> PitchAfter(const std::vector<float>& recording, double onset, double from,
                                 double to) {
    return Fundamental(Stretch(recording, onset + from, onset + to), kRate);
}

// The pitch of a short note, read from..to after its onset (see ShortNotePitch: under load the
// server's stream may underrun during the note).
std::optional<double> ShortNotePitchAfter(const std::vector<float>& recording, double onset,
                                          double from, double to) {
    return ShortNotePitch(Stretch(recording, onset + from, onset + to), kRate);
}

// How long a note of the given length lasts in a render with effects, measured the way the
// recording is: from its first sounding sample to the corner of its release.
double ReferenceReleaseAfterOnset(std::int16_t semitone, double length) {
    const std::vector<float> note = RenderNote(semitone, length, length + 0.6, true);
    const auto first =
        std::find_if(note.begin(), note.end(), [](float v) { return std::fabs(v) > 1e-7f; });
    const double onset = static_cast<double>(first - note.begin()) / kRate;
    return ReleaseTime(note, onset + length - 0.15, onset + length + 0.25, kRate).value_or(0.0) -
           onset;
}

// Whether the program is made to play through its PulseAudio stream, pipewire-pulse on PipeWire,
// rather than through PipeWire's own stream (HAMONERA_AUDIO_STREAM, which it inherits).
bool PulseStreamForced() {
    const char* forced = std::getenv("HAMONERA_AUDIO_STREAM");
    return forced != nullptr && std::string(forced) == "pulseaudio";
}

class SoundEndToEnd : public ProgramEndToEndTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(RenderNote(7, 0.1, 0.1).empty()) << "no General MIDI soundfont loads";
        ASSERT_NO_FATAL_FAILURE(startProgram(HAMONERA_PROGRAM, true));
        // The window is up; give its first paint and the synthesizer's sample clock a moment.
        SleepMs(400);
    }

    // A click's time as a place in the current recording, in seconds.
    double RecordingSeconds(std::int64_t nanoseconds) const {
        return recorder_.sampleAt(nanoseconds).value_or(0.0) / kRate;
    }

    ClickTime click(Point p) {
        const ClickTime c = mouse_.click(program_, p.x, p.y);
        EXPECT_TRUE(c.ok) << "xdotool failed";
        return c;
    }
};

TEST_F(SoundEndToEnd, PlayButtonPlaysTheMelodyAndANoteButtonItsNote) {
    const ClickTime play = click(kPlayButton);
    // Six notes of 800 ms and one of 1600 ms, and the release.
    SleepUntil(play.releaseSentBy + Seconds(6.4 + 0.8));
    const ClickTime preview = click(NoteButton(9));
    SleepUntil(preview.releaseSentBy + Seconds(0.6));
    const double playAt = RecordingSeconds(play.releaseSentAfter);
    const double previewAt = RecordingSeconds(preview.releaseSentAfter);
    recorder_.stop();
    if (server_.kind() == SoundServer::Kind::PipeWire) {
        // Its own stream, inactive since the preview ended, is still open, unless the PulseAudio
        // one is forced.
        const bool own =
            RunCommand({"pw-dump"}, server_.clientEnvironment())
                .output.find("\"node.name\": \"hamonera.synthesizer\"") != std::string::npos;
        EXPECT_EQ(own, !PulseStreamForced())
            << (own ? "the program plays through its own PipeWire stream"
                    : "the program does not play through a PipeWire stream of its own");
    }
    const std::vector<float> recording = recorder_.samples();
    ASSERT_GT(static_cast<double>(recording.size()) / kRate, previewAt + 0.4);

    // The melody right after startup: seven times G4, 800 ms apart, the last held 1600 ms.
    const std::vector<Onset> melody = OnsetsOf(recording, 7);
    ASSERT_EQ(melody.size(), 7u) << "G4 onsets in the whole recording";
    EXPECT_GT(melody.front().seconds, playAt);
    EXPECT_LT(melody.front().seconds, playAt + 0.2) << "the melody started late";
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const std::optional<double> f0 = PitchAfter(recording, melody[i].seconds, 0.1, 0.7);
        ASSERT_TRUE(f0.has_value()) << "note " << i + 1;
        EXPECT_NEAR(Cents(*f0, kG4), 0.0, 15.0) << "note " << i + 1 << ": " << *f0 << " Hz";
        if (i > 0) {
            EXPECT_NEAR(melody[i].seconds - melody[i - 1].seconds, 0.8, 0.02)
                << "from note " << i << " to note " << i + 1;
        }
    }
    const double last = melody.back().seconds;
    const std::optional<double> release = ReleaseTime(recording, last + 1.45, last + 1.85, kRate);
    ASSERT_TRUE(release.has_value());
    const double lastLength = 1.6 + (*release - last) - ReferenceReleaseAfterOnset(7, 1.6);
    EXPECT_NEAR(lastLength, 1.6, 0.03) << "the final note";

    // Note button 9 previews A4 for 100 ms.
    const std::vector<Onset> a4 = OnsetsOf(recording, 9);
    ASSERT_EQ(a4.size(), 1u) << "A4 onsets in the whole recording";
    EXPECT_GT(a4.front().seconds, previewAt);
    EXPECT_LT(a4.front().seconds, previewAt + 0.2) << "the preview started late";
    const std::optional<double> f0 =
        ShortNotePitchAfter(recording, a4.front().seconds, 0.015, 0.095);
    ASSERT_TRUE(f0.has_value()) << "no pitch, or the octave below it sounds too";
    EXPECT_NEAR(Cents(*f0, kA4), 0.0, 15.0) << *f0 << " Hz";
    const double held =
        Rms(Stretch(recording, a4.front().seconds + 0.04, a4.front().seconds + 0.09));
    const double after =
        Rms(Stretch(recording, a4.front().seconds + 0.40, a4.front().seconds + 0.45));
    EXPECT_GT(Decibels(held / std::max(after, 1e-9)), 20.0) << "the preview is not short";

    std::printf("melody onsets after the click (ms):");
    for (const Onset& o : melody) {
        std::printf(" %.1f", (o.seconds - playAt) * 1e3);
    }
    std::printf(
        "\nfinal note %.1f ms; preview onset %.1f ms after its click; %d underruns logged\n",
        lastLength * 1e3, (a4.front().seconds - previewAt) * 1e3, server_.underrunsLogged());
}

TEST_F(SoundEndToEnd, ProgramLivesThroughTheSoundServerGoingAwayAndPlaysWhenItIsBack) {
    // During the second note of the melody the server is killed. A click on note button 20 in
    // the silence gives the sixth note B4 instead of G4; then the server comes back on the same
    // socket. The melody's clock is the program's: notes 5 to 7 must sound on time.
    const ClickTime play = click(kPlayButton);
    const std::int64_t t0 = play.releaseSentBy;
    SleepUntil(t0 + Seconds(1.2));
    server_.kill9();
    recorder_.stop();
    SleepUntil(t0 + Seconds(1.6));
    click(NoteButton(20));
    SleepUntil(t0 + Seconds(2.2));
    ASSERT_TRUE(program_.running()) << "the program ended when the server went away";
    ASSERT_TRUE(server_.start(true)) << "the server did not come back on its socket";
    ASSERT_TRUE(startRecorder());
    SleepUntil(t0 + Seconds(6.4 + 0.6));
    recorder_.stop();
    const std::vector<float> back = recorder_.samples();
    const double melodyStart = RecordingSeconds(t0);

    // Note 5 (G4) reconnects the synthesizer to the server; 6 is B4, 7 is G4 again.
    const std::vector<Onset> g4 = OnsetsOf(back, 7);
    const std::vector<Onset> b4 = OnsetsOf(back, 11);
    ASSERT_EQ(g4.size(), 2u) << "notes 5 and 7 after the server came back";
    ASSERT_EQ(b4.size(), 1u) << "note 6, changed during the silence";
    EXPECT_NEAR(g4[0].seconds - melodyStart, 3.2, 0.1) << "note 5 is not in its place";
    EXPECT_NEAR(b4[0].seconds - g4[0].seconds, 0.8, 0.03);
    EXPECT_NEAR(g4[1].seconds - b4[0].seconds, 0.8, 0.03);
    // B4 is what sounds then, well above the G4 before it, whose release still sounds beside it
    // (with FluidSynth 2.4's reverb long enough to be the lowest peak within 20 dB, which is
    // what the fundamental is read as).
    const auto sixth = Stretch(back, b4[0].seconds + 0.1, b4[0].seconds + 0.7);
    EXPECT_GT(Decibels(LevelAt(sixth, kB4, kRate) / std::max(LevelAt(sixth, kG4, kRate), 1e-12)),
              6.0)
        << "note 6 is not B4 over the G4 before it";

    // While idle: killed again, a click in the silence (which also tries to connect and fails),
    // the server back, and a click a little over a second after that try sounds.
    server_.kill9();
    SleepMs(300);
    const ClickTime silent = click(NoteButton(9));
    SleepMs(300);
    ASSERT_TRUE(program_.running()) << "the program ended when the idle server went away";
    ASSERT_TRUE(server_.start(true));
    ASSERT_TRUE(startRecorder());
    SleepUntil(silent.releaseSentBy + Seconds(1.1));
    const ClickTime again = click(NoteButton(9));
    SleepUntil(again.releaseSentBy + Seconds(0.5));
    const double againAt = RecordingSeconds(again.releaseSentAfter);
    recorder_.stop();
    const std::vector<float> idle = recorder_.samples();
    const std::vector<Onset> a4 = OnsetsOf(idle, 9);
    ASSERT_EQ(a4.size(), 1u) << "the note after the idle server came back";
    EXPECT_GT(a4.front().seconds, againAt);
    EXPECT_LT(a4.front().seconds, againAt + 0.2);
    const std::optional<double> a4f0 = ShortNotePitchAfter(idle, a4.front().seconds, 0.015, 0.095);
    ASSERT_TRUE(a4f0.has_value()) << "no pitch, or the octave below it sounds too";
    EXPECT_NEAR(Cents(*a4f0, kA4), 0.0, 15.0) << *a4f0 << " Hz";
    EXPECT_TRUE(program_.running());

    std::printf(
        "after the server came back: notes 5-7 at %.1f, %.1f, %.1f ms from the play click\n",
        (g4[0].seconds - melodyStart) * 1e3, (b4[0].seconds - melodyStart) * 1e3,
        (g4[1].seconds - melodyStart) * 1e3);
}

TEST_F(SoundEndToEnd, ANoteIsHeardAfterTheSinkIsSuspendedAndResumed) {
    // The sink suspended and resumed while the program's stream is linked to it: while a note
    // sounds, and while the stream is idle after one. A note clicked afterwards is heard.
    const struct {
        const char* when;
        int afterNoteMs;
    } cases[] = {{"while a note sounds", 30}, {"while the stream is idle", 3000}};
    for (const auto& c : cases) {
        click(NoteButton(9));
        SleepMs(c.afterNoteMs);
        ASSERT_TRUE(server_.suspendAndResumeSink()) << c.when;
        SleepMs(600);
        // The recorder's own stream is made anew: a server may leave a stream that was linked
        // through the suspension unheard, the recorder's as well as the program's.
        recorder_.stop();
        ASSERT_TRUE(startRecorder()) << c.when;
        const ClickTime note = click(NoteButton(9));
        SleepUntil(note.releaseSentBy + Seconds(0.5));
        const double noteAt = RecordingSeconds(note.releaseSentAfter);
        const std::vector<float> recording = recorder_.samples();
        const std::vector<Onset> a4 = OnsetsOf(recording, 9);
        ASSERT_EQ(a4.size(), 1u) << "the note after the sink was suspended " << c.when;
        EXPECT_GT(a4.front().seconds, noteAt) << c.when;
        EXPECT_LT(a4.front().seconds, noteAt + 0.2) << c.when;
        const std::optional<double> f0 =
            ShortNotePitchAfter(recording, a4.front().seconds, 0.015, 0.095);
        ASSERT_TRUE(f0.has_value()) << c.when;
        EXPECT_NEAR(Cents(*f0, kA4), 0.0, 15.0) << c.when << ": " << *f0 << " Hz";
        std::printf("sink suspended %s: the next note heard %.1f ms after its click\n", c.when,
                    (a4.front().seconds - noteAt) * 1e3);
    }
}

TEST_F(SoundEndToEnd, TheMelodyIsHeardAfterTenSecondsOfQuiet) {
    // Nothing plays for ten seconds, so that PipeWire's session manager suspends the idle sink;
    // then the melody is played. The recorder starts only after the click, as a recording
    // stream keeps the sink from idling: notes 2 to 7 are checked.
    if (server_.kind() != SoundServer::Kind::PipeWire) {
        GTEST_SKIP() << "only PipeWire's session manager suspends an idle sink";
    }
    recorder_.stop();
    server_.stopSilence();
    SleepMs(10000);
    EXPECT_TRUE(server_.sinkSuspended()) << "the sink did not idle";
    const ClickTime play = click(kPlayButton);
    ASSERT_TRUE(startRecorder());
    SleepUntil(play.releaseSentBy + Seconds(6.4 + 0.6));
    const double playAt = RecordingSeconds(play.releaseSentAfter);
    recorder_.stop();
    const std::vector<float> recording = recorder_.samples();
    const std::vector<Onset> melody = OnsetsOf(recording, 7, playAt + 0.6);
    ASSERT_EQ(melody.size(), 6u) << "G4 onsets of notes 2 to 7";
    for (std::size_t i = 0; i < melody.size(); ++i) {
        EXPECT_NEAR(melody[i].seconds - playAt, 0.8 * static_cast<double>(i + 1), 0.1)
            << "note " << i + 2;
    }
    std::printf("after ten seconds of quiet: note 2 at %.1f ms from the play click\n",
                (melody.front().seconds - playAt) * 1e3);
}

TEST_F(SoundEndToEnd, AFrozenServerCostsSoundNeverTheWindow) {
    // The server stops answering (SIGSTOP) during the melody's second note, its connections
    // still open. The program's window does not wait for it: clicks go on, and the quit button
    // ends the program at once, with exit code 0.
    const ClickTime play = click(kPlayButton);
    SleepUntil(play.releaseSentBy + Seconds(1.2));
    server_.freeze();
    SleepMs(300);
    click(NoteButton(9));
    click(NoteButton(20));
    SleepMs(300);
    ASSERT_TRUE(program_.running()) << "the program ended when the server froze";
    const ClickTime quit = click(kQuitButton);
    const std::optional<int> code = program_.waitForExit(std::chrono::milliseconds(2000));
    const double took = static_cast<double>(NowNanoseconds() - quit.releaseSentBy) * 1e-9;
    server_.thaw();
    ASSERT_TRUE(code.has_value()) << "quit did not end the program with the server frozen";
    EXPECT_EQ(*code, 0);
    EXPECT_LT(took, 1.0) << "quit took " << took << " s";
    std::printf("with the server frozen, quit ended the program in %.3f s\n", took);
}

}  // namespace
}  // namespace hamonera::test

int main(int argc, char** argv) {
    return hamonera::test::RunEndToEndTests(argc, argv);
}

// The real program, its embedded synthesizer and a real sound server, heard through a recording
// of the server's output: the play button plays the melody, a note button its note, and the
// program lives through the sound server going away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sound/FluidSynthOutput.h"
#include "support/AudioAnalysis.h"
#include "support/ControlPoints.h"
#include "support/RunQueueWatch.h"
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

// Onsets as " t (score)", t in ms after `from` (seconds in the recording), for a failure's
// message.
std::string OnsetList(const std::vector<Onset>& onsets, double from) {
    std::string list;
    for (const Onset& o : onsets) {
        char item[48];
        std::snprintf(item, sizeof item, " %.1f (%.2f)", (o.seconds - from) * 1e3, o.score);
        list += item;
    }
    return list;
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

    // Sleeps until `nanoseconds`, then waits until the recording holds what the sink played by
    // then: on a loaded machine parec may pass its pieces on late, and what it has not passed on
    // when it is stopped is lost.
    void recordThrough(std::int64_t nanoseconds) {
        SleepUntil(nanoseconds);
        if (!recorder_.waitUntilHeld(nanoseconds)) {
            std::printf("the recording lags by more than 3 s\n");
        }
    }

    ClickTime click(Point p) {
        const ClickTime c = mouse_.click(program_, p.x, p.y);
        EXPECT_TRUE(c.ok) << "xdotool failed";
        return c;
    }

    // A take of a test that is taken again when the machine disturbed it: the server's
    // dropouts so far are noted and the program's window thread, which sends the melody's
    // notes, is watched.
    void beginTake() {
        dropoutsBefore_ = server_.dropoutsLogged();
        windowThread_.start(program_.pid(), program_.pid());
    }

    // Whether the take that just ended is no measure of the program, and what was seen: the
    // server logged sound lost because it or a client could not keep up, or the machine kept
    // the window thread from running for longer at once than the melody's timing allows for (a
    // note sent that late plays late, and the notes after it count from it).
    struct Disturbance {
        bool disturbed = false;
        std::string said;
    };
    Disturbance disturbance() {
        windowThread_.stop();
        const int dropouts = server_.dropoutsLogged() - dropoutsBefore_;
        const double heldMs = static_cast<double>(windowThread_.longestWaitNanoseconds()) * 1e-6;
        char line[128];
        std::snprintf(line, sizeof line, "%d dropouts logged, the window thread held back %.1f ms",
                      dropouts, heldMs);
        const bool disturbed = dropouts > 0 || heldMs >= kWindowHeldBackMs;
        return {disturbed, std::string(disturbed ? "disturbed: " : "undisturbed: ") + line};
    }

    // What a take found wrong (nothing when it passed) and whether the machine disturbed it.
    struct Take {
        std::string wrong;
        Disturbance seen;
    };

    // Runs `take`, given its number from 1, until one finds nothing wrong. A take begins what it
    // measures with beginTake() and ends it with disturbance(). One that finds something wrong is
    // taken again only when the machine disturbed it, up to kTakes in all, and else fails the
    // test; a fatal failure inside a take ends the takes.
    void takeUntilRight(const std::function<void(int, Take&)>& take) {
        for (int n = 1;; ++n) {
            Take t;
            take(n, t);
            if (HasFatalFailure() || t.wrong.empty()) {
                return;
            }
            std::printf("take %d: %s; %s\n", n, t.wrong.c_str(), t.seen.said.c_str());
            ASSERT_TRUE(t.seen.disturbed && n < kTakes) << t.wrong;
        }
    }

    // How long the window thread may be held back at once before a take counts as disturbed:
    // the melody's catch-up bound for a note sent late (NotePlayer::kCatchUpNanoseconds). Since
    // what follows a wait is sent ahead of its moment, a hold this long no longer makes a note
    // late by itself, so the rule takes again more often than it must.
    static constexpr double kWindowHeldBackMs = 20.0;
    // How soon the program is connected again once the server it lost takes connections: it
    // tries every quarter second, and connecting takes a while on a loaded machine.
    static constexpr double kReconnectS = 0.3;
    // Takes in all. On a loaded machine a PipeWire 1.4 graph may lose sound in take after take
    // (its clients, the recorder among them, missing their wakeups), so a test that could stop
    // after three disturbed takes fails without ever measuring the program.
    static constexpr int kTakes = 5;

private:
    int dropoutsBefore_ = 0;
    RunQueueWatch windowThread_;
};

// A click's short A4 (note button 9), checked in the recording: heard once, within 200 ms of
// the click at `clickAt` (seconds in the recording), at its pitch. What is wrong with it, or
// nothing; `said` gets what was heard.
std::string CheckShortA4(const std::vector<float>& recording, double clickAt, std::string& said) {
    char line[160];
    const std::vector<Onset> a4 = OnsetsOf(recording, 9);
    std::snprintf(line, sizeof line,
                  "A4 onsets ms after the click:%s; the recording ends %.1f ms after it",
                  OnsetList(a4, clickAt).c_str(),
                  (static_cast<double>(recording.size()) / kRate - clickAt) * 1e3);
    said = line;
    if (a4.size() != 1) {
        return std::to_string(a4.size()) + " A4 onsets, not 1";
    }
    const double onset = a4.front().seconds;
    if (onset <= clickAt || onset >= clickAt + 0.2) {
        return "the note did not start within 200 ms of its click";
    }
    const std::optional<double> f0 = ShortNotePitchAfter(recording, onset, 0.015, 0.095);
    if (!f0 || std::fabs(Cents(*f0, kA4)) > 15.0) {
        std::snprintf(line, sizeof line, "%.1f Hz, not A4 (or the octave below it sounds too)",
                      f0.value_or(0));
        return line;
    }
    return {};
}

// One take of the melody and a preview, checked in the recording: what is wrong with it, or
// nothing. `said` gets the figures of the take.
std::string CheckMelodyAndPreview(const std::vector<float>& recording, double playAt,
                                  double previewAt, std::string& said) {
    char line[160];
    if (static_cast<double>(recording.size()) / kRate <= previewAt + 0.4) {
        return "the recording ends too soon";
    }
    // Seven times G4, 800 ms apart, the last held 1600 ms.
    const std::vector<Onset> melody = OnsetsOf(recording, 7);
    said = "melody onsets after the click (ms):" + OnsetList(melody, playAt);
    if (melody.size() != 7) {
        return std::to_string(melody.size()) + " G4 onsets in the whole recording, not 7";
    }
    std::string wrong;
    if (melody.front().seconds <= playAt || melody.front().seconds >= playAt + 0.2) {
        wrong += "; the melody did not start within 200 ms of the click";
    }
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const std::optional<double> f0 = PitchAfter(recording, melody[i].seconds, 0.1, 0.7);
        if (!f0 || std::fabs(Cents(*f0, kG4)) > 15.0) {
            std::snprintf(line, sizeof line, "; note %zu: %.1f Hz, not G4", i + 1, f0.value_or(0));
            wrong += line;
        }
        const double interval = i > 0 ? melody[i].seconds - melody[i - 1].seconds : 0.8;
        if (std::fabs(interval - 0.8) > 0.02) {
            std::snprintf(line, sizeof line, "; %.1f ms from note %zu to note %zu, not 800",
                          interval * 1e3, i, i + 1);
            wrong += line;
        }
    }
    const double last = melody.back().seconds;
    const std::optional<double> release = ReleaseTime(recording, last + 1.45, last + 1.85, kRate);
    if (!release) {
        return "no release of the final note" + wrong;
    }
    const double lastLength = 1.6 + (*release - last) - ReferenceReleaseAfterOnset(7, 1.6);
    if (std::fabs(lastLength - 1.6) > 0.03) {
        std::snprintf(line, sizeof line, "; the final note lasts %.1f ms, not 1600",
                      lastLength * 1e3);
        wrong += line;
    }

    // Note button 9 previews A4 for 100 ms: a click's short A4, and short.
    std::string previewSaid;
    const std::string previewWrong = CheckShortA4(recording, previewAt, previewSaid);
    std::snprintf(line, sizeof line, "; final note %.1f ms; preview: ", lastLength * 1e3);
    said += line + previewSaid;
    if (!previewWrong.empty()) {
        wrong += "; the preview: " + previewWrong;
    }
    const std::vector<Onset> a4 = OnsetsOf(recording, 9);
    if (a4.size() == 1) {
        const double onset = a4.front().seconds;
        const double held = Rms(Stretch(recording, onset + 0.04, onset + 0.09));
        const double after = Rms(Stretch(recording, onset + 0.40, onset + 0.45));
        if (Decibels(held / std::max(after, 1e-9)) <= 20.0) {
            wrong += "; the preview is not short";
        }
    }
    return wrong.empty() ? wrong : wrong.substr(2);
}

TEST_F(SoundEndToEnd, PlayButtonPlaysTheMelodyAndANoteButtonItsNote) {
    // The first take is the melody right after startup. A take during which sound was lost
    // because the machine held up the server or a client (the server logs it: an underrun of
    // the program's stream on PulseAudio; on PipeWire a client of the graph, the program's stream
    // or the recorder, too slow for a cycle, whose sound then goes missing at the sink or in the
    // recording), or during which the machine held back the window thread that sends the notes,
    // is no measure of the program and is taken again, up to five times; a take that fails
    // undisturbed fails the test at once.
    takeUntilRight([&](int take, Take& t) {
        beginTake();
        if (take > 1) {
            // The preview's click chose A4 for the third cell: the reset button makes every
            // cell G4 again, silently.
            click(kResetButton);
            ASSERT_TRUE(startRecorder()) << "the recorder did not start again";
        }
        const ClickTime play = click(kPlayButton);
        // Six notes of 800 ms and one of 1600 ms, and the release.
        SleepUntil(play.releaseSentBy + Seconds(6.4 + 0.8));
        const ClickTime preview = click(NoteButton(9));
        recordThrough(preview.releaseSentBy + Seconds(0.6));
        const double playAt = RecordingSeconds(play.releaseSentAfter);
        const double previewAt = RecordingSeconds(preview.releaseSentAfter);
        recorder_.stop();
        if (server_.kind() == SoundServer::Kind::PipeWire) {
            // Its own stream, inactive since the preview ended, is still open, unless the
            // PulseAudio one is forced.
            const bool own =
                RunCommand({"pw-dump"}, server_.clientEnvironment())
                    .output.find("\"node.name\": \"hamonera.synthesizer\"") != std::string::npos;
            EXPECT_EQ(own, !PulseStreamForced())
                << (own ? "the program plays through its own PipeWire stream"
                        : "the program does not play through a PipeWire stream of its own");
        }
        std::string said;
        t.wrong = CheckMelodyAndPreview(recorder_.samples(), playAt, previewAt, said);
        t.seen = disturbance();
        std::printf("take %d: %s; %s\n", take, said.c_str(), t.seen.said.c_str());
    });
}

// The program's stream as PulseAudio lists it: whether it is corked, and how much of it the
// server holds, in ms; none while the server lists no such stream.
struct HeldStream {
    bool corked = false;
    double bufferMs = 0;
};

std::optional<HeldStream> ProgramStreamHeld(const SoundServer& server) {
    // pactl's long listing is translated: its field names are read in the C locale.
    Environment environment = server.clientEnvironment();
    environment.emplace_back("LC_ALL", "C");
    const std::string list = RunCommand({"pactl", "list", "sink-inputs"}, environment).output;
    for (std::size_t at = list.find("Sink Input #"); at != std::string::npos;) {
        const std::size_t next = list.find("Sink Input #", at + 1);
        const std::string block = list.substr(at, next == std::string::npos ? next : next - at);
        at = next;
        if (block.find("media.name = \"Hamonera synthesizer\"") == std::string::npos) {
            continue;
        }
        const std::size_t latency = block.find("Buffer Latency: ");
        if (latency == std::string::npos) {
            return std::nullopt;
        }
        HeldStream held;
        held.corked = block.find("Corked: yes") != std::string::npos;
        held.bufferMs = std::strtod(block.c_str() + latency + 16, nullptr) * 1e-3;
        return held;
    }
    return std::nullopt;
}

TEST_F(SoundEndToEnd, ThroughPulseAudioTheStreamKeepsMoreAheadWhileTheMelodyPlays) {
    // PipeWire's own stream is rendered by PipeWire's graph, and pipewire-pulse sizes a stream's
    // buffer by rules of its own: only a PulseAudio server shows the buffer as the program keeps
    // it.
    if (server_.kind() != SoundServer::Kind::PulseAudio) {
        GTEST_SKIP() << "the stream's buffer is read from a PulseAudio server";
    }
    // Without a melody the server never holds more of the program's stream than its target;
    // while one plays, the program keeps more written ahead of it.
    const double targetMs = 1e3 * FluidSynthOutput::kTargetFrames / FluidSynthOutput::kSampleRate;
    const double extraMs =
        1e3 * FluidSynthOutput::kMelodyAheadFrames / FluidSynthOutput::kSampleRate;
    const ClickTime play = click(kPlayButton);
    double most = 0;
    std::string seen;
    for (double at = 0.5; at < 6.0; at += 0.25) {
        SleepUntil(play.releaseSentBy + Seconds(at));
        if (const std::optional<HeldStream> held = ProgramStreamHeld(server_)) {
            most = std::max(most, held->bufferMs);
            seen += " " + std::to_string(static_cast<int>(std::lround(held->bufferMs * 10)));
        }
    }
    EXPECT_GT(most, targetMs + extraMs / 2) << "held during the melody, in tenths of a ms:" << seen;

    // Once the melody has ended the stream corks as it falls silent, holding no more than its
    // target: a click's note then does not wait behind what was kept for the melody.
    std::optional<HeldStream> held;
    const std::int64_t until = play.releaseSentBy + Seconds(6.4 + 5.0);
    while ((!held || !held->corked) && NowNanoseconds() < until) {
        SleepMs(100);
        held = ProgramStreamHeld(server_);
    }
    ASSERT_TRUE(held && held->corked) << "the stream was not corked within 5 s of the melody's end";
    EXPECT_LE(held->bufferMs, targetMs) << "the corked stream holds more than its target";
}

TEST_F(SoundEndToEnd, ProgramLivesThroughTheSoundServerGoingAwayAndPlaysWhenItIsBack) {
    // During the second note of the melody the server is killed. A click on note button 20 in
    // the silence gives the sixth note B4 instead of G4; then the server comes back on the same
    // socket. The melody's clock is the program's: notes 5 to 7 must sound on time.
    // A disturbed take is taken again, as the melody's is above: on a loaded machine the server
    // coming back may itself lose what the sink plays.
    ASSERT_NO_FATAL_FAILURE(takeUntilRight([&](int take, Take& t) {
        beginTake();
        const ClickTime play = click(kPlayButton);
        const std::int64_t t0 = play.releaseSentBy;
        SleepUntil(t0 + Seconds(1.2));
        server_.kill9();
        recorder_.stop();
        SleepUntil(t0 + Seconds(1.6));
        click(NoteButton(20));
        // Back at once after the click: on a loaded machine the server and the recorder may
        // take more than a second to be ready, and both must be, with the program connected
        // again, before note 5 at 3.2 s.
        SleepUntil(t0 + Seconds(1.7));
        ASSERT_TRUE(program_.running()) << "the program ended when the server went away";
        ASSERT_TRUE(server_.start(true)) << "the server did not come back on its socket";
        ASSERT_TRUE(startRecorder());
        const double readyAfter = static_cast<double>(NowNanoseconds() - t0) * 1e-9;
        recordThrough(t0 + Seconds(6.4 + 0.6));
        recorder_.stop();
        const std::vector<float> back = recorder_.samples();
        const double melodyStart = RecordingSeconds(t0);

        // Note 5 (G4) at 3.2 s reconnects the synthesizer to the server, if nothing did before;
        // 6 is B4, 7 is G4 again. Note 4, due at 2.4 s while the server and the recorder were
        // coming back, may be in the recording or not: only what comes from 3 s on counts.
        const std::vector<Onset> g4 = OnsetsOf(back, 7, melodyStart + 3.0);
        const std::vector<Onset> b4 = OnsetsOf(back, 11, melodyStart + 3.0);
        std::string& wrong = t.wrong;
        char line[200];
        if (g4.size() != 2) {
            wrong = "notes 5 and 7 after the server came back, ms after the click:" +
                    OnsetList(g4, melodyStart) + "; the server and the recorder were ready " +
                    std::to_string(readyAfter) + " s after the click";
        } else if (b4.size() != 1) {
            wrong = "note 6, changed during the silence, ms after the click:" +
                    OnsetList(b4, melodyStart);
        } else {
            const double fifth = g4[0].seconds - melodyStart;
            const double sixth = b4[0].seconds - g4[0].seconds;
            const double seventh = g4[1].seconds - b4[0].seconds;
            if (std::fabs(fifth - 3.2) > 0.1 || std::fabs(sixth - 0.8) > 0.03 ||
                std::fabs(seventh - 0.8) > 0.03) {
                std::snprintf(line, sizeof line,
                              "note 5 at %.1f ms (not 3200), notes 6 and 7 %.1f and %.1f ms after "
                              "the note before (not 800)",
                              fifth * 1e3, sixth * 1e3, seventh * 1e3);
                wrong = line;
            }
            // B4 is what sounds then, well above the G4 before it, whose release still sounds
            // beside it (with FluidSynth 2.4's reverb long enough to be the lowest peak within
            // 20 dB, which is what the fundamental is read as).
            const auto held = Stretch(back, b4[0].seconds + 0.1, b4[0].seconds + 0.7);
            const double over =
                Decibels(LevelAt(held, kB4, kRate) / std::max(LevelAt(held, kG4, kRate), 1e-12));
            if (over <= 6.0) {
                std::snprintf(line, sizeof line,
                              "%snote 6 is not B4 over the G4 before it (%.1f dB)",
                              wrong.empty() ? "" : "; ", over);
                wrong += line;
            }
        }
        t.seen = disturbance();
        if (readyAfter > 3.2 - kReconnectS) {
            // Note 5 was due before the recorder could hear it, or the program was connected.
            t.seen.disturbed = true;
            t.seen.said += "; the server and the recorder were back too late";
        }
        const char* said = t.seen.said.c_str();
        if (g4.size() == 2 && b4.size() == 1) {
            std::printf(
                "take %d: after the server came back: notes 5-7 at %.1f, %.1f, %.1f ms from the "
                "play click; %s\n",
                take, (g4[0].seconds - melodyStart) * 1e3, (b4[0].seconds - melodyStart) * 1e3,
                (g4[1].seconds - melodyStart) * 1e3, said);
        }
    }));

    // While idle: killed again, a click in the silence (which also tries to connect and fails),
    // the server back, and a click a little over a second after that try sounds (once the
    // program has had the time to connect again, on a loaded machine where the server took
    // long to come back). A disturbed take is taken again.
    ASSERT_NO_FATAL_FAILURE(takeUntilRight([&](int take, Take& t) {
        server_.kill9();
        SleepMs(300);
        const ClickTime silent = click(NoteButton(9));
        SleepMs(300);
        ASSERT_TRUE(program_.running()) << "the program ended when the idle server went away";
        ASSERT_TRUE(server_.start(true));
        ASSERT_TRUE(startRecorder());
        SleepUntil(
            std::max(silent.releaseSentBy + Seconds(1.1), NowNanoseconds() + Seconds(kReconnectS)));
        beginTake();
        const ClickTime again = click(NoteButton(9));
        recordThrough(again.releaseSentBy + Seconds(0.5));
        t.seen = disturbance();
        const double againAt = RecordingSeconds(again.releaseSentAfter);
        recorder_.stop();
        std::string said;
        t.wrong = CheckShortA4(recorder_.samples(), againAt, said);
        std::printf("take %d: after the idle server came back: %s; %s\n", take, said.c_str(),
                    t.seen.said.c_str());
    }));
    EXPECT_TRUE(program_.running());
}

TEST_F(SoundEndToEnd, ANoteIsHeardAfterTheSinkIsSuspendedAndResumed) {
    // The sink suspended and resumed while the program's stream is linked to it: while a note
    // sounds, and while the stream is idle after one. A note clicked afterwards is heard.
    const struct {
        const char* when;
        int afterNoteMs;
    } cases[] = {{"while a note sounds", 30}, {"while the stream is idle", 3000}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(takeUntilRight([&](int take, Take& t) {
            click(NoteButton(9));
            SleepMs(c.afterNoteMs);
            ASSERT_TRUE(server_.suspendAndResumeSink()) << c.when;
            SleepMs(600);
            // The recorder's own stream is made anew: a server may leave a stream that was
            // linked through the suspension unheard, the recorder's as well as the program's.
            recorder_.stop();
            ASSERT_TRUE(startRecorder()) << c.when;
            beginTake();
            const ClickTime note = click(NoteButton(9));
            recordThrough(note.releaseSentBy + Seconds(0.5));
            t.seen = disturbance();
            const double noteAt = RecordingSeconds(note.releaseSentAfter);
            std::string said;
            t.wrong = CheckShortA4(recorder_.samples(), noteAt, said);
            std::printf("take %d: the sink suspended %s: %s; %s\n", take, c.when, said.c_str(),
                        t.seen.said.c_str());
        }));
    }
}

TEST_F(SoundEndToEnd, TheMelodyIsHeardAfterTenSecondsOfQuiet) {
    // Nothing plays for ten seconds, so that PipeWire's session manager suspends the idle sink;
    // then the melody is played. The recorder starts only after the click, as a recording
    // stream keeps the sink from idling: notes 2 to 7 are checked, those due once it records (on
    // a loaded machine the recorder itself may take a while to start; then the first of them are
    // before the recording). A disturbed take is taken again, as the melody's is above.
    if (server_.kind() != SoundServer::Kind::PipeWire) {
        GTEST_SKIP() << "only PipeWire's session manager suspends an idle sink";
    }
    takeUntilRight([&](int take, Take& t) {
        recorder_.stop();
        server_.stopSilence();
        SleepMs(10000);
        EXPECT_TRUE(server_.sinkSuspended()) << "the sink did not idle";
        beginTake();
        const ClickTime play = click(kPlayButton);
        ASSERT_TRUE(startRecorder());
        const double readyAfter =
            static_cast<double>(NowNanoseconds() - play.releaseSentAfter) * 1e-9;
        recordThrough(play.releaseSentBy + Seconds(6.4 + 0.6));
        const double playAt = RecordingSeconds(play.releaseSentAfter);
        recorder_.stop();
        const std::vector<float> recording = recorder_.samples();
        // Note n (from 1) is due 0.8 (n - 1) s after the click; the notes up to 7 due 0.2 s
        // after the recorder was ready, and from note 2 on, are checked, at least the last three.
        int first = 2;
        while (0.8 * (first - 1) < readyAfter + 0.2) {
            ++first;
        }
        ASSERT_LE(first, 5) << "the recorder was ready only " << readyAfter << " s after the click";
        const std::vector<Onset> melody = OnsetsOf(recording, 7, playAt + 0.8 * (first - 1) - 0.2);
        std::string& wrong = t.wrong;
        if (melody.size() != static_cast<std::size_t>(8 - first)) {
            wrong = std::to_string(melody.size()) + " G4 onsets of notes " + std::to_string(first) +
                    " to 7, not " + std::to_string(8 - first);
        }
        for (std::size_t i = 0; wrong.empty() && i < melody.size(); ++i) {
            const double due = 0.8 * static_cast<double>(first - 1 + i);
            if (std::fabs(melody[i].seconds - playAt - due) > 0.1) {
                wrong +=
                    "note " + std::to_string(first + static_cast<int>(i)) + " not in its place";
            }
        }
        t.seen = disturbance();
        std::printf(
            "take %d: after ten seconds of quiet, onsets of notes %d to 7 at (ms after the "
            "click):%s; the recorder ready after %.3f s; %s\n",
            take, first, OnsetList(melody, playAt).c_str(), readyAfter, t.seen.said.c_str());
    });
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

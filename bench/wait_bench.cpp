// Note timing as the program plays it.
//
// 1. A half-bar melody's worth of waits (six 800 ms notes and a 1600 ms final note) through
//    NotePlayer::playNote with the real clock and the window's event pump, against the same notes
//    with a busy wait that reads the clock and runs QCoreApplication::processEvents() until the
//    time is up: processor time against wall time, and each note's length error (note-off time
//    minus note-on time minus the nominal length) from the recorded message times.
// 2. The time from calling playNote to the embedded synthesizer having taken the note-on, on an
//    offline synthesizer, over many notes.
// 3. How long the program's default output takes to look for outputs on this machine.
//
// Usage: wait_bench [--quick]   (--quick: 100 ms notes and fewer repetitions)
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <span>
#include <vector>

#include "sound/Clock.h"
#include "sound/DefaultMidiOutput.h"
#include "sound/EventPump.h"
#include "sound/FluidSynthOutput.h"
#include "sound/MidiMessage.h"
#include "sound/NotePlayer.h"
#include "sound/SteadyClock.h"
#include "support/RecordingMidiOutput.h"
#include "support/Statistics.h"
#include "window/QtEventPump.h"

namespace {

using hamonera::Clock;
using hamonera::EventPump;
using hamonera::MidiHandle;
using hamonera::MidiOutput;
using hamonera::NotePlayer;
using hamonera::RecordingMidiOutput;
using hamonera::SteadyClock;
using hamonera::test::Summarize;
using hamonera::test::Summary;

double NowMs(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The waiting loop with an event pump that never sleeps: every turn reads the clock and runs
// whatever events are pending.
class BusyPump final : public EventPump {
public:
    void pumpEvents(std::int64_t) override {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
};

struct TimedNote {
    std::int16_t semitone;
    std::int16_t ms;
};

struct SequenceFigures {
    double wallMs = 0;
    double cpuMs = 0;
    double nominalMs = 0;
    double maxErrorMs = 0;
    double meanErrorMs = 0;
    double minErrorMs = 0;
    double maxOnsetErrorMs = 0;  // note-on time against its nominal place from the first note-on
    // How late messages were sent after the moment they belong at (the thread woke up late;
    // negative: a little early), which an output that plays at once, such as an external
    // synthesizer, hears.
    double minLateMs = 0;
    double meanLateMs = 0;
    double maxLateMs = 0;
};

SequenceFigures PlaySequence(EventPump& pump, Clock& clock, std::span<const TimedNote> notes) {
    RecordingMidiOutput output(clock);
    NotePlayer notePlayer(output, clock, pump);
    notePlayer.openOutput();

    SequenceFigures f;
    const double wall0 = NowMs(CLOCK_MONOTONIC);
    const double cpu0 = NowMs(CLOCK_PROCESS_CPUTIME_ID);
    for (const TimedNote& note : notes) {
        notePlayer.playNote(note.semitone, note.ms);
    }
    f.cpuMs = NowMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    f.wallMs = NowMs(CLOCK_MONOTONIC) - wall0;

    // Open, then note-on and note-off in turn.
    std::vector<double> errors;
    const auto& entries = output.entries();
    const std::int64_t firstOn = entries.at(1).timeNanoseconds;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& on = entries.at(1 + 2 * i);
        const double onsetMs = static_cast<double>(on.timeNanoseconds - firstOn) * 1e-6;
        f.maxOnsetErrorMs = std::max(f.maxOnsetErrorMs, std::abs(onsetMs - f.nominalMs));
        const auto& off = entries.at(2 + 2 * i);
        errors.push_back(static_cast<double>(off.timeNanoseconds - on.timeNanoseconds) * 1e-6 -
                         notes[i].ms);
        f.nominalMs += notes[i].ms;
    }
    std::vector<double> late;
    for (const auto& entry : entries) {
        if (entry.kind == RecordingMidiOutput::Kind::Message) {
            late.push_back(static_cast<double>(entry.lateNanoseconds) * 1e-6);
        }
    }
    const Summary l = Summarize(late);
    f.minLateMs = l.min;
    f.meanLateMs = l.mean;
    f.maxLateMs = l.max;
    const Summary e = Summarize(errors);
    f.maxErrorMs = e.max;
    f.minErrorMs = e.min;
    f.meanErrorMs = e.mean;
    return f;
}

void PrintSequenceRow(const char* name, const SequenceFigures& f) {
    std::printf("  %-22s %9.1f %9.1f %7.2f %% %+10.3f %+10.3f %+10.3f %+9.3f %+.3f/%+.3f/%+.3f\n",
                name, f.wallMs, f.cpuMs, 100.0 * f.cpuMs / f.wallMs, f.minErrorMs, f.meanErrorMs,
                f.maxErrorMs, f.wallMs - f.nominalMs, f.minLateMs, f.meanLateMs, f.maxLateMs);
}

// Passes messages on and notes the clock when the note-on has been taken.
class TimingOutput final : public MidiOutput {
public:
    TimingOutput(MidiOutput& inner, Clock& clock) : inner_(inner), clock_(clock) {}
    int deviceCount() override { return inner_.deviceCount(); }
    MidiHandle openDefault() override { return inner_.openDefault(); }
    void sendShortMessage(MidiHandle handle, std::uint32_t message) override {
        const std::int64_t before = clock_.nowNanoseconds();
        inner_.sendShortMessage(handle, message);
        if (const auto m = hamonera::midi::Decode(message); m && hamonera::midi::StartsNote(*m)) {
            noteOnTaken = clock_.nowNanoseconds();
            noteOnCall = noteOnTaken - before;
        }
    }
    void close(MidiHandle handle) override { inner_.close(handle); }

    std::int64_t noteOnTaken = 0;
    std::int64_t noteOnCall = 0;

private:
    MidiOutput& inner_;
    Clock& clock_;
};

void MeasureSynthLatency(int repetitions) {
    SteadyClock clock;
    const double load0 = NowMs(CLOCK_MONOTONIC);
    const auto synth = hamonera::FluidSynthOutput::offline();
    const double loadMs = NowMs(CLOCK_MONOTONIC) - load0;
    if (!synth->available()) {
        std::printf("\nEmbedded synthesizer: no soundfont loaded, latency not measured\n");
        return;
    }
    TimingOutput output(*synth, clock);
    BusyPump pump;
    NotePlayer notePlayer(output, clock, pump);
    notePlayer.openOutput();

    std::array<float, 64> left{};
    std::array<float, 64> right{};
    std::vector<double> fromPlayNote;
    std::vector<double> sendOnly;
    const std::array<std::int16_t, 4> semitones{0, 7, 9, 12};
    for (int i = 0; i < repetitions; ++i) {
        const std::int64_t start = clock.nowNanoseconds();
        // A length of 0: note-on and note-off back to back, no wait.
        notePlayer.playNote(semitones[i % semitones.size()], 0);
        fromPlayNote.push_back(static_cast<double>(output.noteOnTaken - start) * 1e-3);
        sendOnly.push_back(static_cast<double>(output.noteOnCall) * 1e-3);
        // As the audio thread would: silence everything (All Sound Off) and render a period,
        // so that every note finds the synthesizer idle.
        output.sendShortMessage(notePlayer.midiOutHandle, 0x000078B0);
        synth->render(left, right);
    }
    const Summary a = Summarize(fromPlayNote);
    const Summary b = Summarize(sendOnly);
    std::printf("\nEmbedded synthesizer, offline (%s loaded in %.1f ms), %d notes, in us:\n",
                synth->soundFontPath().c_str(), loadMs, repetitions);
    std::printf("  %-36s %9s %9s %9s\n", "", "median", "p99", "max");
    std::printf("  %-36s %9.2f %9.2f %9.2f\n", "playNote call to note-on taken", a.median, a.p99,
                a.max);
    std::printf("  %-36s %9.2f %9.2f %9.2f\n", "sendShortMessage(note-on) alone", b.median, b.p99,
                b.max);
    std::printf("FIGURE playNote to note-on at the synth, median|%.1f|us||\n", a.median);
    std::printf("FIGURE playNote to note-on at the synth, p99|%.1f|us||\n", a.p99);
    std::printf(
        "  Live, the note then plays one period after it was sent (%d frames = %.1f ms), on the\n"
        "  synthesizer's sample clock, plus the sound server's buffer (one period) or ALSA's\n"
        "  (%d x %d frames = %.1f ms); audio_bench measures it in a recording.\n",
        hamonera::FluidSynthOutput::kPeriodSize,
        1e3 * hamonera::FluidSynthOutput::kPeriodSize / hamonera::FluidSynthOutput::kSampleRate,
        hamonera::FluidSynthOutput::kPeriods, hamonera::FluidSynthOutput::kPeriodSize,
        1e3 * hamonera::FluidSynthOutput::kPeriods * hamonera::FluidSynthOutput::kPeriodSize /
            hamonera::FluidSynthOutput::kSampleRate);
}

void MeasureDefaultOutput() {
    std::fflush(stdout);
    const double t0 = NowMs(CLOCK_MONOTONIC);
    hamonera::DefaultMidiOutput output;
    const double took = NowMs(CLOCK_MONOTONIC) - t0;
    std::fflush(stderr);
    std::printf("\nDefault output on this machine: %d output(s), %s, found in %.1f ms\n",
                output.deviceCount(),
                output.hasEmbeddedSynth() ? "embedded synthesizer heard" : "no embedded synth",
                took);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);

    const std::int16_t half = quick ? 100 : 800;
    const std::vector<TimedNote> notes{{0, half},
                                       {4, half},
                                       {7, half},
                                       {12, half},
                                       {7, half},
                                       {4, half},
                                       {0, static_cast<std::int16_t>(2 * half)}};

    SteadyClock clock;
    hamonera::QtEventPump windowPump(clock);
    BusyPump busyPump;
    // Once each before measuring, so that first-call costs do not count.
    const TimedNote warm{0, 20};
    PlaySequence(windowPump, clock, std::span(&warm, 1));
    PlaySequence(busyPump, clock, std::span(&warm, 1));

    const SequenceFigures sleeping = PlaySequence(windowPump, clock, notes);
    const SequenceFigures busy = PlaySequence(busyPump, clock, notes);

    std::printf("Seven notes (6 x %d ms + %d ms), real clock, times in ms:\n", half, 2 * half);
    std::printf("  %-22s %9s %9s %9s %10s %10s %10s %9s %12s\n", "wait", "wall", "cpu", "cpu/wall",
                "err min", "err mean", "err max", "drift", "late min/mean/max");
    PrintSequenceRow("QtEventPump (sleeps)", sleeping);
    PrintSequenceRow("busy processEvents()", busy);
    std::printf(
        "  (err: note-off minus note-on minus the nominal length, by the moments the messages\n"
        "  belong at; drift: wall time minus the sum of the lengths; late: how long after that\n"
        "  moment each message was sent, negative before it, which only an output that plays\n"
        "  at once hears)\n");
    const auto worstOff = [](const SequenceFigures& f) {
        return std::max(std::abs(f.minLateMs), std::abs(f.maxLateMs));
    };
    std::printf("FIGURE MIDI message sent off its moment, worst|%.3f|ms|busy wait %.3f ms|\n",
                worstOff(sleeping), worstOff(busy));
    std::printf("FIGURE playback cpu/wall, ours vs busy wait|%.4f|x|busy wait %.1f %% cpu|<=0.02\n",
                (sleeping.cpuMs / sleeping.wallMs) / (busy.cpuMs / busy.wallMs),
                100.0 * busy.cpuMs / busy.wallMs);
    std::printf("FIGURE playback cpu/wall, ours|%.2f|%%|busy wait %.1f %%|\n",
                100.0 * sleeping.cpuMs / sleeping.wallMs, 100.0 * busy.cpuMs / busy.wallMs);
    std::printf("FIGURE MIDI note length error, worst|%.3f|ms|busy wait %.3f ms|\n",
                std::max(std::abs(sleeping.minErrorMs), std::abs(sleeping.maxErrorMs)),
                std::max(std::abs(busy.minErrorMs), std::abs(busy.maxErrorMs)));
    std::printf("FIGURE MIDI onset error, worst note|%.3f|ms|busy wait %.3f ms|<=2\n",
                sleeping.maxOnsetErrorMs, busy.maxOnsetErrorMs);
    std::printf("FIGURE MIDI onset drift at the end of playback|%.3f|ms|busy wait %.3f ms|\n",
                sleeping.wallMs - sleeping.nominalMs, busy.wallMs - busy.nominalMs);

    MeasureSynthLatency(quick ? 2000 : 20000);
    MeasureDefaultOutput();
    return 0;
}

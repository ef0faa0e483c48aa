// The synthesizer runs with its chorus off. Every note the program plays is on the first channel
// at the default controllers, whose chorus send is 0, so the chorus would only process silence;
// this checks that the pianos of the installed soundfonts add no chorus of their own either:
// the program's notes rendered with the chorus on and off are the same, sample for sample.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "model/MelodyModel.h"
#include "sound/SoundFontPaths.h"
#include "support/gtest/SoundFontSkip.h"

namespace hamonera {
namespace {

constexpr double kRate = 48000.0;
constexpr int kStep = 64;
constexpr int kChorusSendController = 93;

struct Render {
    std::vector<float> left;
    std::vector<float> right;
};

// Each degree's note struck at full velocity, held, released, and the tail after the last.
Render RenderTheProgramsNotes(const std::string& soundFont, bool chorus, int chorusSend) {
    Render out;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.chorus.active", chorus ? 1 : 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == nullptr || fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        ADD_FAILURE() << soundFont << " did not load";
    } else {
        if (chorusSend > 0) {
            fluid_synth_cc(synth, 0, kChorusSendController, chorusSend);
        }
        auto run = [&](double seconds) {
            const auto frames = static_cast<std::size_t>(std::lround(seconds * kRate));
            const std::size_t from = out.left.size();
            out.left.resize(from + frames);
            out.right.resize(from + frames);
            for (std::size_t done = 0; done < frames; done += kStep) {
                const int n = static_cast<int>(std::min<std::size_t>(kStep, frames - done));
                fluid_synth_write_float(synth, n, out.left.data() + from + done, 0, 1,
                                        out.right.data() + from + done, 0, 1);
            }
        };
        for (const std::int16_t semitone : kDegreeSemitones) {
            fluid_synth_noteon(synth, 0, 60 + semitone, 127);
            run(0.25);
            fluid_synth_noteoff(synth, 0, 60 + semitone);
            run(0.05);
        }
        run(1.0);
    }
    if (synth != nullptr) {
        delete_fluid_synth(synth);
    }
    delete_fluid_settings(settings);
    return out;
}

std::size_t SamplesThatDiffer(const Render& a, const Render& b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < std::min(a.left.size(), b.left.size()); ++i) {
        differ += (a.left[i] != b.left[i]) + (a.right[i] != b.right[i]);
    }
    return differ;
}

TEST(PianoChorus, TheInstalledPianosSendNothingToTheChorus) {
    HAMONERA_SKIP_WITHOUT_SOUNDFONT();
    for (const std::string& soundFont : InstalledSystemSoundFonts()) {
        SCOPED_TRACE(soundFont);
        const Render with = RenderTheProgramsNotes(soundFont, true, 0);
        const Render without = RenderTheProgramsNotes(soundFont, false, 0);
        ASSERT_EQ(with.left.size(), without.left.size());
        EXPECT_EQ(SamplesThatDiffer(with, without), 0u);
        // The comparison can see a chorus: with the send raised, the chorus changes the sound.
        const Render sent = RenderTheProgramsNotes(soundFont, true, 127);
        EXPECT_GT(SamplesThatDiffer(sent, without), sent.left.size() / 2);
    }
}

}  // namespace
}  // namespace hamonera

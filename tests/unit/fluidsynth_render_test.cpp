// The embedded synthesizer rendered offline, dry, and examined as sound: the pitch of each note
// the program can play, and its end when the velocity-0 note-on arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "sound/FluidSynthOutput.h"
#include "sound/Module1.h"
#include "sound/SoundFontPaths.h"

namespace hamonera {
namespace {

constexpr double kRate = FluidSynthOutput::kSampleRate;
// Messages sent between two renders take effect at the start of the second: render in steps
// this small so that they land where the test means them to.
constexpr std::size_t kStep = 64;

std::size_t Frames(double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * kRate));
}

double Rms(std::span<const float> x) {
    double sum = 0.0;
    for (const float v : x) {
        sum += static_cast<double>(v) * v;
    }
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

double Decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

double Cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

// In-place iterative radix-2 FFT; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> even = a[start + k];
                const std::complex<double> odd = a[start + k + len / 2] * w;
                a[start + k] = even + odd;
                a[start + k + len / 2] = even - odd;
                w *= step;
            }
        }
    }
}

// The fundamental of a harmonic sound: the lowest spectral peak between 60 Hz and 2 kHz that
// reaches within 20 dB of the strongest one, located between bins by fitting a parabola to the
// log magnitudes around it (Hann window, zero padding to 64k points: about 0.1 Hz accuracy).
std::optional<double> Fundamental(std::span<const float> x) {
    constexpr std::size_t kSize = 1 << 16;
    if (x.size() > kSize || x.size() < 4) {
        return std::nullopt;
    }
    std::vector<std::complex<double>> a(kSize);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                 static_cast<double>(x.size() - 1));
        a[i] = x[i] * hann;
    }
    Fft(a);
    const double binHz = kRate / kSize;
    const auto lo = static_cast<std::size_t>(60.0 / binHz);
    const auto hi = static_cast<std::size_t>(2000.0 / binHz);
    std::vector<double> mag(hi + 2);
    for (std::size_t k = lo - 1; k <= hi + 1; ++k) {
        mag[k] = std::abs(a[k]);
    }
    const double strongest = *std::max_element(mag.begin() + lo, mag.begin() + hi + 1);
    if (strongest <= 0.0) {
        return std::nullopt;
    }
    for (std::size_t k = lo; k <= hi; ++k) {
        if (mag[k] >= 0.1 * strongest && mag[k] >= mag[k - 1] && mag[k] > mag[k + 1]) {
            const double l = std::log(mag[k - 1]);
            const double c = std::log(mag[k]);
            const double r = std::log(mag[k + 1]);
            const double offset = 0.5 * (l - r) / (l - 2.0 * c + r);
            return (static_cast<double>(k) + offset) * binHz;
        }
    }
    return std::nullopt;
}

class FluidSynthRenderTest : public testing::Test {
protected:
    void SetUp() override {
        if (InstalledSystemSoundFonts().empty()) {
            GTEST_SKIP() << "no General MIDI soundfont is installed";
        }
        synth_ = FluidSynthOutput::offline();
        ASSERT_TRUE(synth_->available()) << "the soundfont did not load";
        ASSERT_EQ(synth_->deviceCount(), 1);
    }

    // The next frames of sound, left and right mixed, rendered in small steps.
    std::vector<float> Render(double seconds) {
        std::vector<float> mono(Frames(seconds));
        std::vector<float> left(kStep);
        std::vector<float> right(kStep);
        for (std::size_t done = 0; done < mono.size(); done += kStep) {
            const std::size_t n = std::min(kStep, mono.size() - done);
            EXPECT_TRUE(synth_->render(std::span(left).first(n), std::span(right).first(n)));
            for (std::size_t i = 0; i < n; ++i) {
                mono[done + i] = 0.5f * (left[i] + right[i]);
            }
        }
        return mono;
    }

    std::unique_ptr<FluidSynthOutput> synth_;
};

struct KeyCase {
    std::int16_t semitone;  // above middle C, as the program plays it
    double hz;              // equal temperament, A4 = 440 Hz
};

void PrintTo(const KeyCase& key, std::ostream* os) {
    *os << "key " << 60 + key.semitone << " (" << key.hz << " Hz)";
}

class FluidSynthKeyTest : public FluidSynthRenderTest,
                          public testing::WithParamInterface<KeyCase> {};

TEST_P(FluidSynthKeyTest, NoteOnSoundsItsPitchAndVelocityZeroEndsIt) {
    const KeyCase key = GetParam();
    const MidiHandle handle = synth_->openDefault();
    ASSERT_NE(handle, 0u);

    EXPECT_EQ(Rms(Render(0.05)), 0.0) << "sound before any note";

    synth_->sendShortMessage(handle, Module1::NoteOnMessage(key.semitone));
    const std::vector<float> note = Render(0.6);
    // Past the attack, the steady part of the tone.
    const std::span<const float> steady = std::span(note).subspan(Frames(0.1), Frames(0.4));
    const std::optional<double> f0 = Fundamental(steady);
    ASSERT_TRUE(f0.has_value()) << "no pitched sound";
    EXPECT_NEAR(Cents(*f0, key.hz), 0.0, 10.0) << "fundamental " << *f0 << " Hz";

    const double sounding = Rms(std::span(note).last(Frames(0.02)));
    ASSERT_GT(sounding, 1e-3);
    synth_->sendShortMessage(handle, Module1::NoteOffMessage(key.semitone));
    const std::vector<float> after = Render(0.5);
    const double ended = Rms(std::span(after).last(Frames(0.02)));
    EXPECT_GT(Decibels(sounding / std::max(ended, 1e-12)), 40.0)
        << "still sounding 500 ms after the note-off";
}

INSTANTIATE_TEST_SUITE_P(ProgramKeys, FluidSynthKeyTest,
                         testing::Values(KeyCase{0, 261.626}, KeyCase{7, 391.995},
                                         KeyCase{9, 440.000}, KeyCase{12, 523.251}),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             return "Key" + std::to_string(60 + info.param.semitone);
                         });

TEST_F(FluidSynthRenderTest, PitchBendDecodesBothDataBytes) {
    const MidiHandle handle = synth_->openDefault();
    // The highest bend, 0x3FFF: data byte 1 carries the low seven bits, byte 2 the high seven.
    // Over the default range of two semitones it lifts A4 to just under B4.
    synth_->sendShortMessage(handle, 0x007F7FE0);
    synth_->sendShortMessage(handle, Module1::NoteOnMessage(9));
    const std::vector<float> note = Render(0.5);
    const std::optional<double> f0 = Fundamental(std::span(note).subspan(Frames(0.1)));
    ASSERT_TRUE(f0.has_value());
    const double expected = 440.0 * std::pow(2.0, 2.0 * 8191.0 / 8192.0 / 12.0);
    EXPECT_NEAR(Cents(*f0, expected), 0.0, 10.0) << "fundamental " << *f0 << " Hz";
}

TEST_F(FluidSynthRenderTest, MessagesCountOnlyOnTheOpenHandle) {
    const std::uint32_t noteOn = Module1::NoteOnMessage(7);
    synth_->sendShortMessage(FluidSynthOutput::kHandle, noteOn);
    EXPECT_EQ(Rms(Render(0.2)), 0.0) << "a note sounded before the output was opened";

    const MidiHandle handle = synth_->openDefault();
    synth_->sendShortMessage(handle + 1, noteOn);
    synth_->sendShortMessage(0, noteOn);
    EXPECT_EQ(Rms(Render(0.2)), 0.0) << "a note sounded on a handle that is not open";

    synth_->sendShortMessage(handle, noteOn);
    const double sounding = Rms(Render(0.2));
    EXPECT_GT(sounding, 1e-3);

    // Closing releases what still sounds and shuts the output.
    synth_->close(handle);
    const std::vector<float> after = Render(0.6);
    EXPECT_GT(Decibels(sounding / std::max(Rms(std::span(after).last(Frames(0.02))), 1e-12)), 40.0);
    synth_->sendShortMessage(handle, noteOn);
    EXPECT_GT(Decibels(sounding / std::max(Rms(Render(0.2)), 1e-12)), 40.0)
        << "a note sounded after the close";
}

TEST(FluidSynthOutputTest, MissingSoundFontGivesNoOutput) {
    const auto synth = FluidSynthOutput::offline(false, "/nonexistent/none.sf2");
    EXPECT_FALSE(synth->available());
    EXPECT_EQ(synth->deviceCount(), 0);
    EXPECT_EQ(synth->openDefault(), 0u);
    synth->sendShortMessage(FluidSynthOutput::kHandle, Module1::NoteOnMessage(0));
    synth->close(FluidSynthOutput::kHandle);
    std::vector<float> left(256, 1.0f);
    std::vector<float> right(256, 1.0f);
    EXPECT_FALSE(synth->render(left, right));
    EXPECT_EQ(Rms(left), 0.0);
}

}  // namespace
}  // namespace hamonera

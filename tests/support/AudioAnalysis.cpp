/*
 * Measures recorded or rendered sound, and renders notes to measure it against. Pitch is read from
 * one zero-padded spectrum, either at its lowest strong peak or at its strongest. Onsets come from
 * correlating a recording with a dry attack, and HeldFor takes such an onset to line the recording
 * up with dry renders of the same note. RenderNote and HeldFor both go through RenderMessages,
 * which feeds the synthesizer block by block. Nothing is kept between calls; a sound that cannot
 * be measured gives an empty optional or list.
 */
#include "support/AudioAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "sound/FluidSynthOutput.h"
#include "sound/NotePlayer.h"

namespace hamonera::test {

// Squares are summed in double so that long recordings keep their precision; no samples give 0
// rather than 0 / 0.
double Rms(std::span<const float> x) {
    double sum = 0.0;
    for (const float v : x) {
        sum += static_cast<double>(v) * v;
    }
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// For ratios of amplitudes, not of powers: 10 gives 20 dB and 0.1 gives -20 dB. A ratio of 0 gives
// minus infinity, so callers that need a finite number put a floor under it first.
double Decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// An octave is 1200 cents: 880 against 440 gives 1200, 220 against 440 gives -1200. Both
// frequencies must be above 0.
double Cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

void Fft(std::vector<std::complex<double>>& a, bool inverse) {
    const std::size_t n = a.size();
    // Puts the values in bit-reversed order, which lets the stages below work in place. j counts
    // with its carry running from the top bit down: with n = 8, i = 1 meets j = 4 and the two are
    // swapped; at i = 4, j is 1, and the test i < j keeps them from being swapped back.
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
    // One table serves all stages: a stage of length len fills its first len / 2 entries, and the
    // last stage fills it all. Each factor is computed from its own angle, so rounding errors do
    // not pile up from one to the next.
    std::vector<std::complex<double>> twiddle(n / 2);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2;
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(len);
        for (std::size_t k = 0; k < half; ++k) {
            twiddle[k] = std::polar(1.0, angle * static_cast<double>(k));
        }
        // Joins neighbouring transforms of half the length into one. hi[k] has to be written
        // before lo[k], since both results need the old lo[k].
        for (std::size_t start = 0; start < n; start += len) {
            std::complex<double>* lo = &a[start];
            std::complex<double>* hi = &a[start + half];
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> odd = hi[k] * twiddle[k];
                hi[k] = lo[k] - odd;
                lo[k] += odd;
            }
        }
    }
}

namespace {

// The magnitude spectrum of a Hann-windowed sound, zero-padded to 64k points, with where a peak
// in it lies between bins.
struct Spectrum {
    // At 48 kHz a bin is 48000 / 65536 = 0.73 Hz wide, which makes lo bin 81 and hi bin 2730.
    static constexpr std::size_t kSize = 1 << 16;
    std::vector<double> magnitude;  // bins 0 to hi + 1
    std::size_t lo = 0;             // 60 Hz
    std::size_t hi = 0;             // 2 kHz
    double binHz = 0.0;
    double strongest = 0.0;  // between lo and hi

    // The frequency of the peak at bin k, by a parabola fitted to the log magnitudes around it.
    double peakHz(std::size_t k) const {
        // Reads the bins on both sides of k, so k must lie from lo to hi, where SpectrumOf has
        // filled both neighbours.
        const double l = std::log(magnitude[k - 1]);
        const double c = std::log(magnitude[k]);
        const double r = std::log(magnitude[k + 1]);
        // The top of the parabola, in bins from k, leaning to the higher neighbour: log magnitudes
        // 1, 3 and 2 give 0.5 * -1 / -3 = 0.17. When k is a peak the offset stays within half a
        // bin.
        const double offset = 0.5 * (l - r) / (l - 2.0 * c + r);
        return (static_cast<double>(k) + offset) * binHz;
    }
};

// Empty for silence or more than 64k samples.
std::optional<Spectrum> SpectrumOf(std::span<const float> x, double rate) {
    // Fewer than 4 samples are refused too; the Hann window below divides by the size less one.
    if (x.size() > Spectrum::kSize || x.size() < 4) {
        return std::nullopt;
    }
    std::vector<std::complex<double>> a(Spectrum::kSize);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                 static_cast<double>(x.size() - 1));
        a[i] = x[i] * hann;
    }
    Fft(a);
    Spectrum s;
    s.binHz = rate / Spectrum::kSize;
    s.lo = static_cast<std::size_t>(60.0 / s.binHz);
    s.hi = static_cast<std::size_t>(2000.0 / s.binHz);
    // One bin more than hi at the top, and filled from one below lo, so that a peak at either
    // limit still has both neighbours for peakHz.
    s.magnitude.resize(s.hi + 2);
    for (std::size_t k = s.lo - 1; k <= s.hi + 1; ++k) {
        s.magnitude[k] = std::abs(a[k]);
    }
    s.strongest = *std::max_element(s.magnitude.begin() + static_cast<std::ptrdiff_t>(s.lo),
                                    s.magnitude.begin() + static_cast<std::ptrdiff_t>(s.hi) + 1);
    if (s.strongest <= 0.0) {
        return std::nullopt;
    }
    return s;
}

}  // namespace

std::optional<double> Fundamental(std::span<const float> x, double rate) {
    const std::optional<Spectrum> s = SpectrumOf(x, rate);
    if (!s) {
        return std::nullopt;
    }
    const std::vector<double>& mag = s->magnitude;
    for (std::size_t k = s->lo; k <= s->hi; ++k) {
        // Going up from lo, the first peak that is strong enough wins, even when a higher partial
        // is louder. A tenth of the magnitude is 20 dB down. With >= on the left and > on the
        // right, a flat top of equal bins counts once, at its last bin.
        if (mag[k] >= 0.1 * s->strongest && mag[k] >= mag[k - 1] && mag[k] > mag[k + 1]) {
            return s->peakHz(k);
        }
    }
    return std::nullopt;
}

std::optional<double> StrongestPartial(std::span<const float> x, double rate) {
    const std::optional<Spectrum> s = SpectrumOf(x, rate);
    if (!s) {
        return std::nullopt;
    }
    const auto first = s->magnitude.begin() + static_cast<std::ptrdiff_t>(s->lo);
    const auto peak =
        std::max_element(first, s->magnitude.begin() + static_cast<std::ptrdiff_t>(s->hi) + 1);
    return s->peakHz(static_cast<std::size_t>(peak - s->magnitude.begin()));
}

// One term of a Fourier transform, summed directly, so hz need not fall on a bin and the length is
// not limited to 64k. Dividing by the number of samples makes sounds of different lengths
// comparable: a steady sine of amplitude A gives about A / 4, half for the one-sided frequency and
// half for the window's mean.
double LevelAt(std::span<const float> x, double hz, double rate) {
    std::complex<double> sum;
    const double step = 2.0 * std::numbers::pi * hz / rate;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                 static_cast<double>(x.size() - 1));
        sum += x[i] * hann * std::polar(1.0, -step * static_cast<double>(i));
    }
    return x.empty() ? 0.0 : std::abs(sum) / static_cast<double>(x.size());
}

std::optional<double> ShortNotePitch(std::span<const float> x, double rate) {
    const std::optional<double> hz = StrongestPartial(x, rate);
    // The floor of 1e-12 keeps the ratio finite when nothing sounds an octave below. Levels of 0.1
    // at the partial and 0.005 at half its frequency are 26 dB apart and pass; 0.1 and 0.02 are 14
    // dB apart and give nothing.
    if (!hz ||
        Decibels(LevelAt(x, *hz, rate) / std::max(LevelAt(x, *hz / 2, rate), 1e-12)) < 20.0) {
        return std::nullopt;
    }
    return hz;
}

std::vector<float> RenderMessages(std::span<const TimedMessage> messages, double totalSeconds,
                                  bool effects) {
    const auto synth = FluidSynthOutput::offline(effects);
    if (!synth->available()) {
        return {};
    }
    constexpr std::size_t kStep = FluidSynthOutput::kBlockFrames;
    const double rate = FluidSynthOutput::kSampleRate;
    const auto total = static_cast<std::size_t>(std::lround(totalSeconds * rate));
    const MidiHandle handle = synth->openDefault();
    std::vector<float> mono(total);
    std::vector<float> left(kStep);
    std::vector<float> right(kStep);
    std::size_t next = 0;
    for (std::size_t done = 0; done < total; done += kStep) {
        // Messages that are due go out before the block is rendered. With blocks of 64 frames, one
        // at frame 64 is heard from frame 64 on, one at frame 65 from frame 128. Since next only
        // moves forward, a message out of order waits behind the one before it.
        while (next < messages.size() && messages[next].frame <= static_cast<std::int64_t>(done)) {
            synth->sendShortMessage(handle, messages[next].message);
            ++next;
        }
        synth->render(left, right);
        // The last block is rendered whole, and what goes past total is dropped.
        for (std::size_t i = 0; i < kStep && done + i < total; ++i) {
            mono[done + i] = 0.5f * (left[i] + right[i]);
        }
    }
    return mono;
}

std::vector<float> RenderNote(std::int16_t semitone, double noteSeconds, double totalSeconds,
                              bool effects) {
    constexpr std::int64_t kStep = FluidSynthOutput::kBlockFrames;
    // The note-off is rounded to a block boundary here, so the length heard is the length asked
    // for to the nearest block. At 48 kHz with 64-frame blocks, 0.01 s is 7.5 blocks and becomes
    // 8, frame 512.
    const auto off = std::lround(noteSeconds * FluidSynthOutput::kSampleRate / kStep) * kStep;
    const TimedMessage messages[] = {{0, NotePlayer::NoteOnMessage(semitone)},
                                     {off, NotePlayer::NoteOffMessage(semitone)}};
    return RenderMessages(messages, totalSeconds, effects);
}

// Renders all the candidate lengths one after another in a single dry render, lines each up with
// the recording by the onset, and gives the length whose shape around the release fits best.
// Samples are compared one to one, so rate must be the synthesizer's own as well as the
// recording's.
std::optional<double> HeldFor(std::span<const float> recording, double onsetSeconds,
                              std::int16_t semitone, double nominalSeconds, double rate,
                              int searchBlocks) {
    constexpr std::int64_t kBlock = FluidSynthOutput::kBlockFrames;
    const std::int64_t nominal = std::llround(nominalSeconds * rate / kBlock);
    const int candidates = 2 * searchBlocks + 1;
    // Each candidate in a render of its own stretch, long enough for the note to die away
    // before the next one starts.
    const std::int64_t spacing =
        (static_cast<std::int64_t>(std::lround((nominalSeconds + 3.0) * rate)) / kBlock) * kBlock;
    std::vector<TimedMessage> messages;
    // With searchBlocks 8 there are 17 candidates: c = 0 is released 8 blocks before the nominal
    // end, c = 8 at it and c = 16 8 blocks after. The spacing is a whole number of blocks, so each
    // note starts on a block and in the same place in its stretch.
    for (int c = 0; c < candidates; ++c) {
        const std::int64_t start = c * spacing;
        messages.push_back({start, NotePlayer::NoteOnMessage(semitone)});
        messages.push_back(
            {start + (nominal - searchBlocks + c) * kBlock, NotePlayer::NoteOffMessage(semitone)});
    }
    const std::vector<float> dry =
        RenderMessages(messages, static_cast<double>(candidates * spacing) / rate, false);
    if (dry.empty()) {
        return std::nullopt;
    }
    // The attack as FindOnsets places it starts at the render's first sound.
    const auto first = static_cast<std::int64_t>(
        std::find_if(dry.begin(), dry.end(), [](float v) { return std::fabs(v) > 1e-7f; }) -
        dry.begin());
    // The sample of the recording that matches frame 0 of a candidate's stretch. If the attack is
    // found at sample 10000 and the render first sounds at frame 20, this is 9980; from there on,
    // index i means the same moment of the note in both.
    const std::int64_t noteOn = std::llround(onsetSeconds * rate) - first;
    // Compared first differenced, which weighs the dry note's high partials more than the
    // reverb (it damps them), from 3 ms before the earliest candidate release to 6 ms after the
    // latest: on renders with the reverb on and every message in its place, this reads the
    // length right or one block short; the whole loudness curve, up to 5 blocks off.
    const std::int64_t from = (nominal - searchBlocks) * kBlock - std::lround(0.003 * rate);
    const std::int64_t to = (nominal + searchBlocks) * kBlock + std::lround(0.006 * rate);
    // The differences below read the sample before i, hence 1 and not 0; the stretch compared must
    // also end inside the recording.
    if (from < 1 || noteOn + from < 1 ||
        noteOn + to > static_cast<std::int64_t>(recording.size())) {
        return std::nullopt;
    }
    double best = std::numeric_limits<double>::infinity();
    int bestCandidate = -1;
    for (int c = 0; c < candidates; ++c) {
        const float* d = dry.data() + c * spacing;
        const float* r = recording.data() + noteOn;
        double dd = 0.0;
        double rd = 0.0;
        double rr = 0.0;
        for (std::int64_t i = from; i < to; ++i) {
            const double x = static_cast<double>(d[i]) - d[i - 1];
            const double y = static_cast<double>(r[i]) - r[i - 1];
            dd += x * x;
            rd += y * x;
            rr += y * y;
        }
        // A silent stretch has no gain that could fit it, and would divide by zero.
        if (dd <= 0.0) {
            continue;
        }
        // What is left of the recording's energy once the scaled render is taken away: rr = 10, rd
        // = 6 and dd = 4 leave 10 - 36 / 4 = 1, at a gain of 1.5. The gain makes the loudness of
        // the recording irrelevant.
        const double misfit = rr - rd * rd / dd;  // with the best gain, rd / dd
        if (misfit < best) {
            best = misfit;
            bestCandidate = c;
        }
    }
    if (bestCandidate < 0) {
        return std::nullopt;
    }
    return static_cast<double>((nominal - searchBlocks + bestCandidate) * kBlock) / rate;
}

// The threshold is the one HeldFor uses to find the first sound of its render, so an onset found
// with this attack and HeldFor's alignment mean the same instant. A silent note gives an empty
// attack, and one shorter than `seconds` is taken to its end.
std::vector<float> AttackOf(std::span<const float> note, double seconds, double rate) {
    const auto first =
        std::find_if(note.begin(), note.end(), [](float v) { return std::fabs(v) > 1e-7f; });
    const auto start = static_cast<std::size_t>(first - note.begin());
    const std::size_t length =
        std::min(note.size() - start, static_cast<std::size_t>(std::lround(seconds * rate)));
    return {note.begin() + static_cast<std::ptrdiff_t>(start),
            note.begin() + static_cast<std::ptrdiff_t>(start + length)};
}

namespace {

// The first value stays 0, so the result has the length and the indices of its input.
std::vector<double> Differenced(std::span<const float> x) {
    std::vector<double> d(x.size());
    for (std::size_t i = 1; i < x.size(); ++i) {
        d[i] = static_cast<double>(x[i]) - x[i - 1];
    }
    return d;
}

// 1000 gives 1024, 1024 stays, and 0 gives 1.
std::size_t PowerOfTwoAtLeast(std::size_t n) {
    std::size_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

}  // namespace

// Correlates at every lag, divides by the energy under the attack so that loud and soft strikes
// score alike, then thins the peaks and places each between samples.
std::vector<Onset> FindOnsets(std::span<const float> recording, std::span<const float> attack,
                              double rate, double minScore, double minGapSeconds) {
    if (attack.size() < 16 || recording.size() < attack.size()) {
        return {};
    }
    const std::vector<double> x = Differenced(recording);
    const std::vector<double> h = Differenced(attack);
    const std::size_t length = h.size();
    // The lags at which the whole attack lies inside the recording: 1000 samples and an attack of
    // 100 give 901.
    const std::size_t lags = x.size() - length + 1;

    // Correlation at every lag through the spectrum: the recording's transform times the
    // conjugate of the attack's.
    const std::size_t n = PowerOfTwoAtLeast(x.size() + length);
    // Both are padded with zeros to n, which is at least their lengths together; a correlation
    // through the spectrum is circular, and without the padding the recording's end would wrap
    // round onto other lags.
    std::vector<std::complex<double>> fx(n);
    std::vector<std::complex<double>> fh(n);
    std::copy(x.begin(), x.end(), fx.begin());
    std::copy(h.begin(), h.end(), fh.begin());
    Fft(fx);
    Fft(fh);
    for (std::size_t k = 0; k < n; ++k) {
        fx[k] *= std::conj(fh[k]);
    }
    fh = {};
    Fft(fx, true);

    // Running sums of the squares, so that the energy under the attack at lag t is one
    // subtraction, energy[t + length] - energy[t], instead of a loop for each lag.
    std::vector<double> energy(x.size() + 1);
    for (std::size_t i = 0; i < x.size(); ++i) {
        energy[i + 1] = energy[i] + x[i] * x[i];
    }
    double hEnergy = 0.0;
    for (const double v : h) {
        hEnergy += v * v;
    }
    double loudest = 0.0;
    for (std::size_t t = 0; t < lags; ++t) {
        loudest = std::max(loudest, energy[t + length] - energy[t]);
    }
    if (loudest <= 0.0 || hEnergy <= 0.0) {
        return {};
    }
    std::vector<double> score(lags);
    for (std::size_t t = 0; t < lags; ++t) {
        const double e = energy[t + length] - energy[t];
        // Dividing by n makes up for the unscaled inverse transform, and the root of the two
        // energies brings an exact match at any loudness to 1. Stretches with less than 1e-4 of
        // the loudest energy, 40 dB down, score 0, since in near silence the quotient would be
        // mostly noise.
        score[t] = e > 1e-4 * loudest
                       ? fx[t].real() / static_cast<double>(n) / std::sqrt(e * hEnergy)
                       : 0.0;
    }

    // The highest peaks first; each keeps the others out of its neighbourhood.
    std::vector<std::size_t> peaks;
    // A peak needs a neighbour on both sides, here and for the parabola below, so the first and
    // the last lag are left out.
    for (std::size_t t = 1; t + 1 < lags; ++t) {
        if (score[t] >= minScore && score[t] >= score[t - 1] && score[t] > score[t + 1]) {
            peaks.push_back(t);
        }
    }
    std::sort(peaks.begin(), peaks.end(),
              [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
    const auto gap = static_cast<std::size_t>(minGapSeconds * rate);
    std::vector<std::size_t> kept;
    for (const std::size_t t : peaks) {
        // With a gap of 2400 samples, peaks of 0.99 at 10000, 0.97 at 13000 and 0.85 at 11000 keep
        // the first two; the third is 1000 from a better one. The larger index comes first in the
        // subtraction because both are unsigned.
        const bool clear = std::none_of(
            kept.begin(), kept.end(), [&](std::size_t k) { return (t > k ? t - k : k - t) < gap; });
        if (clear) {
            kept.push_back(t);
        }
    }
    // Taken by score above, the peaks go back into the order of time.
    std::sort(kept.begin(), kept.end());

    std::vector<Onset> onsets;
    for (const std::size_t t : kept) {
        const double l = score[t - 1];
        const double c = score[t];
        const double r = score[t + 1];
        const double bend = l - 2.0 * c + r;
        // A kept peak is above its right neighbour and not below its left one, so bend is negative
        // and the offset stays within half a sample.
        const double offset = bend < 0.0 ? 0.5 * (l - r) / bend : 0.0;
        onsets.push_back({(static_cast<double>(t) + offset) / rate, c});
    }
    return onsets;
}

std::optional<double> ReleaseTime(std::span<const float> recording, double fromSeconds,
                                  double toSeconds, double rate) {
    // At 48 kHz a hop is 48 samples and a window 480, so neighbouring points share nine tenths of
    // their samples and the curve is smooth.
    const auto hop = static_cast<std::size_t>(std::lround(0.001 * rate));
    const auto window = static_cast<std::size_t>(std::lround(0.010 * rate));
    if (fromSeconds < 0.0 || toSeconds <= fromSeconds) {
        return std::nullopt;
    }
    const auto from = static_cast<std::size_t>(fromSeconds * rate);
    const auto to = std::min(recording.size(), static_cast<std::size_t>(toSeconds * rate));
    std::vector<double> t;
    std::vector<double> y;
    for (std::size_t i = from; i + window <= to; i += hop) {
        const double rms = Rms(recording.subspan(i, window));
        // Each loudness belongs to the middle of its window; dated by its start, the corner would
        // come out 5 ms early.
        t.push_back((static_cast<double>(i) + 0.5 * static_cast<double>(window)) / rate);
        // The floor of 1e-9 stands for -180 dB and keeps digital silence from giving minus
        // infinity, which would spoil the sums of the fit.
        y.push_back(20.0 * std::log10(std::max(rms, 1e-9)));
    }
    constexpr std::size_t kEdge = 20;  // points kept on either side of a corner
    // The 43 points needed are 20 on either side and three corners to try, the fewest at which one
    // has a fitted neighbour on both sides. At 1 ms steps that takes about 52 ms of sound.
    if (t.size() < 2 * kEdge + 3) {
        return std::nullopt;
    }
    // y = a + s1 min(t - b, 0) + s2 max(t - b, 0), least squares for each corner b on the grid.
    auto misfit = [&](double b) {
        // The normal equations of the fit: m gathers the products of the three terms, v their
        // products with the loudness. With at least 20 points on either side of the corner neither
        // slope term is all zero, so the determinant below is not zero.
        double m[3][3] = {};
        double v[3] = {};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double row[3] = {1.0, std::min(t[i] - b, 0.0), std::max(t[i] - b, 0.0)};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    m[r][c] += row[r] * row[c];
                }
                v[r] += row[r] * y[i];
            }
        }
        auto det = [](const double a[3][3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                   a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        const double d = det(m);
        double p[3];
        // Cramer's rule: unknown k is the determinant with column k replaced by v, over that of m.
        // p[0] is the level at the corner, p[1] the slope before it and p[2] the slope after it,
        // in dB per second.
        for (int k = 0; k < 3; ++k) {
            double mk[3][3];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    mk[r][c] = c == k ? v[r] : m[r][c];
                }
            }
            p[k] = det(mk) / d;
        }
        double sum = 0.0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double e =
                y[i] - p[0] - p[1] * std::min(t[i] - b, 0.0) - p[2] * std::max(t[i] - b, 0.0);
            sum += e * e;
        }
        return sum;
    };
    // Entries within kEdge of either end are not fitted and stay 0, so they must not be compared
    // with the others or used as neighbours.
    std::vector<double> fit(t.size(), 0.0);
    std::size_t best = kEdge;
    for (std::size_t i = kEdge; i + kEdge < t.size(); ++i) {
        fit[i] = misfit(t[i]);
        if (fit[i] < fit[best]) {
            best = i;
        }
    }
    double offset = 0.0;
    // The corner is placed between grid points only when both neighbours were fitted. Misfits of
    // 6, 2 and 4 give 0.5 * 2 / 6 = 0.17 of a hop later, towards the smaller neighbour.
    if (best > kEdge && best + kEdge + 1 < t.size()) {
        const double bend = fit[best - 1] - 2.0 * fit[best] + fit[best + 1];
        if (bend > 0.0) {
            offset = 0.5 * (fit[best - 1] - fit[best + 1]) / bend;
        }
    }
    return t[best] + offset * static_cast<double>(hop) / rate;
}

std::vector<double> FindDropouts(std::span<const float> recording, double rate,
                                 std::size_t minSamples) {
    // One and a half 16-bit steps let through the values -1, 0 and 1. A side counts as sounding
    // from an rms of 100 steps, about -50 dB of full scale.
    constexpr double kSilent = 1.5 / 32768.0;
    constexpr double kSounding = 100.0 / 32768.0;
    const auto side = static_cast<std::size_t>(0.020 * rate);
    std::vector<double> starts;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= recording.size(); ++i) {
        if (i < recording.size() && std::fabs(recording[i]) <= kSilent) {
            ++run;
            continue;
        }
        // The run has just ended before i. One within 20 ms of either end of the recording is
        // passed over, since there is not enough sound beside it to tell a dropout from plain
        // silence.
        if (run >= minSamples && i - run >= side && i + side <= recording.size()) {
            const std::size_t start = i - run;
            if (Rms(recording.subspan(start - side, side)) >= kSounding &&
                Rms(recording.subspan(i, side)) >= kSounding) {
                starts.push_back(static_cast<double>(start) / rate);
            }
        }
        run = 0;
    }
    return starts;
}

}  // namespace hamonera::test

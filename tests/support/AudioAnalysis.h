#pragma once

// Sound examined as numbers: pitch, loudness, note onsets and ends, dropouts. Plain C++, shared by
// the render tests, the end-to-end tests and the audio benchmark.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hamonera::test {

double Rms(std::span<const float> x);
double Decibels(double ratio);
double Cents(double hz, double reference);

// In-place iterative radix-2 FFT; the size must be a power of two. inverse gives the unscaled
// inverse transform.
void Fft(std::vector<std::complex<double>>& a, bool inverse = false);

// The fundamental of a harmonic sound: the lowest spectral peak between 60 Hz and 2 kHz that
// reaches within 20 dB of the strongest one, located between bins by fitting a parabola to the
// log magnitudes around it (Hann window, zero padding to 64k points: about 0.1 Hz accuracy for
// half a second of sound). Empty for silence or more than 64k samples.
std::optional<double> Fundamental(std::span<const float> x, double rate);

// The frequency of the strongest spectral peak between 60 Hz and 2 kHz, found and located as
// Fundamental finds its peak. A gap in the sound (a dropout) spreads sidelobes around each
// partial that can reach within 20 dB of it and be taken for the fundamental; the strongest
// peak stays where it is. Empty for silence or more than 64k samples.
std::optional<double> StrongestPartial(std::span<const float> x, double rate);

// The pitch of a short note, where the sound may have gaps (the dropouts of a sound server's
// stream that underran): its strongest partial, or empty when the octave below that sounds
// within 20 dB of it, as for a note an octave lower whose second partial is the strongest.
std::optional<double> ShortNotePitch(std::span<const float> x, double rate);

// How strongly one frequency sounds: the magnitude of the Hann-windowed sound's spectrum at `hz`,
// for comparing two tones in the same stretch.
double LevelAt(std::span<const float> x, double hz, double rate);

// Short messages for an offline render, each at a frame of the sound.
struct TimedMessage {
    std::int64_t frame;
    std::uint32_t message;
};

// Messages rendered offline on the embedded synthesizer, left and right mixed, totalSeconds in
// all. Each message takes effect at the start of the first 64-frame block at or after its frame
// (messages in frame order). Dry unless effects are asked for; empty when no soundfont loads.
std::vector<float> RenderMessages(std::span<const TimedMessage> messages, double totalSeconds,
                                  bool effects = false);

// A note rendered offline on the embedded synthesizer, left and right mixed: note-on for key
// 60 + semitone at the first frame, note-off after noteSeconds, totalSeconds in all. Dry unless
// effects are asked for; empty when no soundfont loads.
std::vector<float> RenderNote(std::int16_t semitone, double noteSeconds, double totalSeconds,
                              bool effects = false);

// The part of a render from its first sounding sample on, at most `seconds` long.
std::vector<float> AttackOf(std::span<const float> note, double seconds, double rate);

struct Onset {
    double seconds;  // where the note's attack starts, between samples
    double score;    // normalised correlation with the attack, up to 1
};

// Where the attack of a note starts in a recording, found by correlating the recording with
// the attack of the same note rendered dry (AttackOf, about 20 ms), both first differenced so
// that the strike counts more than the tone that goes on from the note before. Each place
// where the normalised correlation peaks above minScore, in a stretch that is not faint (within
// 40 dB of the loudest), counts once per minGapSeconds. A re-struck note of the same pitch
// scores near 1, the tone between strikes far lower.
std::vector<Onset> FindOnsets(std::span<const float> recording, std::span<const float> attack,
                              double rate, double minScore = 0.8, double minGapSeconds = 0.05);

// When the note that sounds from fromSeconds to toSeconds is released: the corner between its
// slow decay and the faster fall of the release in the loudness curve (dB, 1 ms steps), fitted
// as two joined straight lines. Compare with the same measure on a render whose note-off is
// known, since reverb shifts the corner a little.
std::optional<double> ReleaseTime(std::span<const float> recording, double fromSeconds,
                                  double toSeconds, double rate);

// How long the note whose attack starts at onsetSeconds (as FindOnsets gives it) was held: the
// note-on and the note-off take effect at the starts of the synthesizer's blocks, so it is held
// a whole number of blocks. That number is found by fitting dry renders of the note, released
// after each whole number of blocks within searchBlocks of nominalSeconds, to the recording
// around the release (least squares, with a gain): the dry note's fall at its note-off, in
// phase with the recording, tells the block apart where the loudness curve alone is blurred by
// the reverb. Gives the length in seconds.
std::optional<double> HeldFor(std::span<const float> recording, double onsetSeconds,
                              std::int16_t semitone, double nominalSeconds, double rate,
                              int searchBlocks = 8);

// Gaps where the sound stopped for a moment: at least minSamples samples in a row within one
// step of 16-bit silence while the 20 ms on either side are clearly sounding (what a sound
// server plays when a stream runs dry). Gives the times at which they start.
std::vector<double> FindDropouts(std::span<const float> recording, double rate,
                                 std::size_t minSamples = 32);

}  // namespace hamonera::test

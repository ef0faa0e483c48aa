#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hamonera {

// The rhythm pattern of a half-bar cell, in the order a rhythm button steps through them.
enum RhythmCode : std::int16_t {
    HalfNote = 0,
    TwoQuarters = 1,
    FourEighths = 2,
    QuarterTwoEighths = 3,
    DottedQuarterEighth = 4,
};

inline constexpr int kRhythmPatternCount = 5;
inline constexpr std::int16_t kEighthMs = 200;  // every note of a pattern starts on an eighth

// A note length the melody uses and its name.
struct NoteValue {
    std::int16_t ms;
    const char* words;  // UTF-8
};

inline constexpr std::array<NoteValue, 5> kNoteValues{{
    {1600, "全音符"},
    {800, "二分音符"},
    {600, "付点四分音符"},
    {400, "四分音符"},
    {200, "八分音符"},
}};

// What the score draws on a note of a pattern besides its head and its stem: the dot of a dotted
// note, the flag of a lone eighth, or the beam that joins an eighth to the next one.
enum class NoteMark : std::uint8_t { None, Dot, Flag, BeamToNext };

inline constexpr std::size_t kMaxPatternNotes = 4;

// One rhythm pattern: the lengths of its notes in the order they sound, which together fill a
// half note of 800 ms, and how the score draws them.
struct RhythmPattern {
    std::size_t noteCount = 0;
    std::array<std::int16_t, kMaxPatternNotes> durationsMs{};
    std::array<NoteMark, kMaxPatternNotes> marks{};
    bool hollowHeads = false;  // the heads are open, as a half note's

    constexpr std::span<const std::int16_t> durations() const {
        return {durationsMs.data(), noteCount};
    }
    // How many eighths note i starts after the pattern's first note: where its head stands.
    constexpr int eighthOf(std::size_t i) const {
        int ms = 0;
        for (std::size_t n = 0; n < i; ++n) {
            ms += durationsMs[n];
        }
        return ms / kEighthMs;
    }
};

// The five patterns, indexed by their RhythmCode.
inline constexpr std::array<RhythmPattern, kRhythmPatternCount> kRhythmPatterns{{
    {.noteCount = 1, .durationsMs = {800}, .hollowHeads = true},
    {.noteCount = 2, .durationsMs = {400, 400}},
    {.noteCount = 4,
     .durationsMs = {200, 200, 200, 200},
     .marks = {NoteMark::BeamToNext, NoteMark::None, NoteMark::BeamToNext, NoteMark::None}},
    {.noteCount = 3,
     .durationsMs = {400, 200, 200},
     .marks = {NoteMark::None, NoteMark::BeamToNext, NoteMark::None}},
    {.noteCount = 2, .durationsMs = {600, 200}, .marks = {NoteMark::Dot, NoteMark::Flag}},
}};

// The pattern of a rhythm code; null for a code that names no pattern.
const RhythmPattern* RhythmPatternOf(std::int16_t code);

// The note lengths in milliseconds of a rhythm pattern, in the order they sound; empty for a code
// that names no pattern.
std::span<const std::int16_t> RhythmDurations(std::int16_t code);

// The name of the note that lasts ms milliseconds, "八分音符" for 200; empty for any other length.
const char* NoteValueWords(std::int16_t ms);

}  // namespace hamonera

#pragma once

#include <array>
#include <cstdint>

#include "model/RhythmPatterns.h"

namespace hamonera {

inline constexpr int kCellCount = 7;         // six half-bar cells and the final whole note
inline constexpr int kHalfBarCellCount = 6;  // the cells that have a rhythm pattern
inline constexpr int kNoteButtonCount = 28;  // four chord tones for each cell
inline constexpr int kDegreeCount = 8;       // C4 up to C5 of the C major scale
inline constexpr int kRowsPerCell = 4;
inline constexpr std::int16_t kResetDegree = 4;  // G4, the tone of every cell after a reset

// The cell and the row (0 = highest tone) of note button k.
constexpr std::int16_t CellOfButton(std::int16_t k) {
    return static_cast<std::int16_t>(k / 4);
}
constexpr std::int16_t RowOfButton(std::int16_t k) {
    return static_cast<std::int16_t>(k % 4);
}

// The semitones of each degree of the scale above C4.
inline constexpr std::array<std::int16_t, kDegreeCount> kDegreeSemitones{0, 2, 4, 5, 7, 9, 11, 12};

// The degree of every note button: the tones of each cell's chord between C4 and C5, highest
// first. The chords are C, C, F, F, C, G7, C.
inline constexpr std::array<std::int16_t, kNoteButtonCount> kButtonDegrees{
    7, 4, 2, 0, 7, 4, 2, 0, 7, 5, 3, 0, 7, 5, 3, 0, 7, 4, 2, 0, 6, 4, 3, 1, 7, 4, 2, 0};

// The melody being composed and its copy of the two fixed tables above. Every value is a 16-bit
// signed integer and every entry is 0 until fillTables and resetMelody have run.
struct MelodyModel {
    std::array<std::int16_t, kCellCount> cellDegree{};
    std::array<std::int16_t, kHalfBarCellCount> cellRhythm{};
    std::array<std::int16_t, kNoteButtonCount> buttonDegree{};
    std::array<std::int16_t, kDegreeCount> degreeSemitone{};
    std::int16_t currentCell = 0;

    // Writes kDegreeSemitones and kButtonDegrees into the model's tables.
    void fillTables();
    // The initial melody: every cell G4 (kResetDegree), every half-bar cell a half note.
    void resetMelody();
    // Gives note button k's tone to its cell.
    void chooseCandidate(std::int16_t k);
    // Steps half-bar cell c to its next rhythm pattern, wrapping from the last back to the first.
    void cycleRhythm(std::int16_t c);
};

}  // namespace hamonera

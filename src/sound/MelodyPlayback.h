#pragma once

#include <cstdint>
#include <span>

namespace hamonera {

struct MelodyModel;
class NotePlayer;

// The note lengths in milliseconds of a rhythm pattern, in the order they sound; empty for a code
// that names no pattern. Every pattern fills a half note of 800 ms.
std::span<const std::int16_t> RhythmDurations(std::int16_t code);

inline constexpr std::int16_t kFinalNoteMs = 1600;
inline constexpr std::int16_t kPreviewMs = 100;

// Plays the melody once, cell by cell. Each cell's rhythm code is read once when its turn comes
// and its degree afresh before every note, so clicks made during the playback take effect from
// the next note.
void PlayMelody(const MelodyModel& model, NotePlayer& notePlayer);

// Sounds the degree of the current cell for 100 ms.
void PreviewNote(const MelodyModel& model, NotePlayer& notePlayer);

}  // namespace hamonera

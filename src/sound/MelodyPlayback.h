#pragma once

#include <cstdint>

namespace hamonera {

struct MelodyModel;
class NotePlayer;

inline constexpr std::int16_t kFinalNoteMs = 1600;
inline constexpr std::int16_t kPreviewMs = 100;

// Plays the melody once, cell by cell. Each cell's rhythm code is read once when its turn comes
// and its degree afresh before every note, so clicks made during the playback take effect from
// the next note.
void PlayMelody(const MelodyModel& model, NotePlayer& notePlayer);

// Sounds the degree of the current cell for 100 ms.
void PreviewNote(const MelodyModel& model, NotePlayer& notePlayer);

}  // namespace hamonera

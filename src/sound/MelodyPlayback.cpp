/*
 * Turns the model's cells into notes, mapping cell to degree to semitone, with lengths from rhythm
 * codes or fixed constants.
 */
#include "sound/MelodyPlayback.h"

#include "model/MelodyModel.h"
#include "model/RhythmPatterns.h"
#include "sound/NotePlayer.h"

namespace hamonera {

namespace {

void PlayCellNote(const MelodyModel& model, NotePlayer& notePlayer, int cell, std::int16_t ms) {
    notePlayer.playNote(model.degreeSemitone[model.cellDegree[cell]], ms);
}

}  // namespace

void PlayMelody(const MelodyModel& model, NotePlayer& notePlayer) {
    // Named so that it lives until the final playNote returns; an unnamed temporary would end on
    // this line.
    const NotePlayer::Melody melody(notePlayer);
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        const std::int16_t code = model.cellRhythm[i];
        for (const std::int16_t ms : RhythmDurations(code)) {
            PlayCellNote(model, notePlayer, i, ms);
        }
    }
    // The closing note's length is fixed, so no rhythm code is read for this cell.
    PlayCellNote(model, notePlayer, kCellCount - 1, kFinalNoteMs);
}

void PreviewNote(const MelodyModel& model, NotePlayer& notePlayer) {
    notePlayer.playNote(model.degreeSemitone[model.cellDegree[model.currentCell]], kPreviewMs);
}

}  // namespace hamonera

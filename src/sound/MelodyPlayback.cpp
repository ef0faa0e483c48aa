#include "sound/MelodyPlayback.h"

#include <array>

#include "model/MelodyModel.h"
#include "sound/NotePlayer.h"

namespace hamonera {

namespace {

constexpr std::array<std::int16_t, 1> kHalf{800};
constexpr std::array<std::int16_t, 2> kQuarters{400, 400};
constexpr std::array<std::int16_t, 4> kEighths{200, 200, 200, 200};
constexpr std::array<std::int16_t, 3> kQuarterEighths{400, 200, 200};
constexpr std::array<std::int16_t, 2> kDotted{600, 200};

void PlayCellNote(const MelodyModel& model, NotePlayer& notePlayer, int cell, std::int16_t ms) {
    notePlayer.playNote(model.degreeSemitone[model.cellDegree[cell]], ms);
}

}  // namespace

std::span<const std::int16_t> RhythmDurations(std::int16_t code) {
    switch (code) {
        case HalfNote:
            return kHalf;
        case TwoQuarters:
            return kQuarters;
        case FourEighths:
            return kEighths;
        case QuarterTwoEighths:
            return kQuarterEighths;
        case DottedQuarterEighth:
            return kDotted;
        default:
            return {};
    }
}

void PlayMelody(const MelodyModel& model, NotePlayer& notePlayer) {
    for (int i = 0; i < kHalfBarCellCount; ++i) {
        const std::int16_t code = model.cellRhythm[i];
        for (const std::int16_t ms : RhythmDurations(code)) {
            PlayCellNote(model, notePlayer, i, ms);
        }
    }
    PlayCellNote(model, notePlayer, kCellCount - 1, kFinalNoteMs);
}

void PreviewNote(const MelodyModel& model, NotePlayer& notePlayer) {
    notePlayer.playNote(model.degreeSemitone[model.cellDegree[model.currentCell]], kPreviewMs);
}

}  // namespace hamonera

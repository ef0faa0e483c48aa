#include "model/MelodyModel.h"

namespace hamonera {

namespace {

constexpr std::array<std::int16_t, kDegreeCount> kSemitones{0, 2, 4, 5, 7, 9, 11, 12};

// The tones of each cell's chord between C4 and C5, highest first:
// C, C, F, F, C, G7, C.
constexpr std::array<std::int16_t, kNoteButtonCount> kButtonDegrees{
    7, 4, 2, 0, 7, 4, 2, 0, 7, 5, 3, 0, 7, 5, 3, 0, 7, 4, 2, 0, 6, 4, 3, 1, 7, 4, 2, 0};

}  // namespace

void MelodyModel::fillTables() {
    degreeSemitone = kSemitones;
    buttonDegree = kButtonDegrees;
}

void MelodyModel::resetMelody() {
    cellDegree.fill(4);
    cellRhythm.fill(HalfNote);
}

void MelodyModel::chooseCandidate(std::int16_t k) {
    cellDegree[CellOfButton(k)] = buttonDegree[k];
}

void MelodyModel::cycleRhythm(std::int16_t c) {
    cellRhythm[c] = static_cast<std::int16_t>(cellRhythm[c] + 1);
    if (cellRhythm[c] > 4) {
        cellRhythm[c] = 0;
    }
}

}  // namespace hamonera

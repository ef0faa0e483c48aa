/*
 * Fills and edits the melody's arrays; chooseCandidate reads buttonDegree, so fillTables has to
 * run before it.
 */
#include "model/MelodyModel.h"

namespace hamonera {

void MelodyModel::fillTables() {
    degreeSemitone = kDegreeSemitones;
    buttonDegree = kButtonDegrees;
}

void MelodyModel::resetMelody() {
    cellDegree.fill(kResetDegree);
    cellRhythm.fill(HalfNote);
}

void MelodyModel::chooseCandidate(std::int16_t k) {
    // Button 9 lies in cell 9 / 4 = 2 and gives it degree 5.
    cellDegree[CellOfButton(k)] = buttonDegree[k];
}

void MelodyModel::cycleRhythm(std::int16_t c) {
    cellRhythm[c] = static_cast<std::int16_t>(cellRhythm[c] + 1);
    if (cellRhythm[c] >= kRhythmPatternCount) {
        cellRhythm[c] = 0;
    }
}

}  // namespace hamonera

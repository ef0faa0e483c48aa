/*
 * Builds Japanese phrases from smaller ones: a cell's place and its rhythm make a button's name,
 * and with the tone a sentence of the melody text. Patterns are worded from their note lengths in
 * one function, so buttons, melody and legend describe them alike.
 */
#include "window/SpokenWords.h"

#include <QStringList>

#include "model/RhythmPatterns.h"
#include "sound/MelodyPlayback.h"
#include "window/PictureTable.h"

namespace hamonera {

namespace {

QString NoteWords(std::int16_t ms) {
    return QString::fromUtf8(NoteValueWords(ms));
}

}  // namespace

QString ToneWords(std::int16_t degree) {
    // A degree outside 0..7 leaves just the space.
    return SyllableOfDegree(degree) + u' ' + PitchOfDegree(degree);
}

QString CellPlace(int cell) {
    // The last cell has no half to name: cell 6 gives bar 6 / 2 + 1 = 4, while cell 3 gives bar 2,
    // second half.
    if (cell == kCellCount - 1) {
        return QStringLiteral("%1小節目").arg(cell / 2 + 1);
    }
    return QStringLiteral("%1小節目 %2")
        .arg(cell / 2 + 1)
        .arg(cell % 2 == 0 ? QStringLiteral("前半") : QStringLiteral("後半"));
}

QString RhythmWords(std::int16_t code) {
    // Runs of equal notes are counted: 200, 200, 200, 200 is "八分音符 4つ".
    QStringList runs;
    const std::span<const std::int16_t> notes = RhythmDurations(code);
    for (std::size_t i = 0; i < notes.size();) {
        // Counting from 1 makes i advance on each round, so the loop ends.
        std::size_t n = 1;
        while (i + n < notes.size() && notes[i + n] == notes[i]) {
            ++n;
        }
        runs << (n == 1 ? NoteWords(notes[i])
                        : QStringLiteral("%1 %2つ").arg(NoteWords(notes[i])).arg(n));
        i += n;
    }
    return runs.join(QStringLiteral("と"));
}

QString RhythmButtonWords(int cell, std::int16_t code) {
    return QStringLiteral("リズム %1、%2").arg(CellPlace(cell), RhythmWords(code));
}

QString MelodyText(const MelodyModel& model) {
    QString text;
    for (int cell = 0; cell < kCellCount; ++cell) {
        const QString rhythm = cell < kHalfBarCellCount ? RhythmWords(model.cellRhythm[cell])
                                                        : NoteWords(kFinalNoteMs);
        text += QStringLiteral("%1: %2、%3。")
                    .arg(CellPlace(cell), ToneWords(model.cellDegree[cell]), rhythm);
    }
    return text;
}

QString LegendText() {
    QStringList patterns;
    for (int code = 0; code < kRhythmPatternCount; ++code) {
        patterns << RhythmWords(static_cast<std::int16_t>(code));
    }
    // The first pattern is named again to close the cycle; front() needs at least one pattern.
    return QStringLiteral("リズムボタンを押すたびに、%1の順に変わり、また%2に戻ります。")
        .arg(patterns.join(QStringLiteral("、")), patterns.front());
}

}  // namespace hamonera

#pragma once

#include <QString>
#include <cstdint>

#include "model/MelodyModel.h"

namespace hamonera {

// What a screen reader says of the melody and the controls, in words.

// A tone in words, its syllable and its pitch name: "ラ A4"; also a note button's name.
QString ToneWords(std::int16_t degree);

// The place of a melody cell in words: "1小節目 前半", "1小節目 後半", ..., "4小節目".
QString CellPlace(int cell);

// A rhythm pattern in words, from the note lengths it plays: "二分音符", "四分音符 2つ", ...
QString RhythmWords(std::int16_t code);

// A rhythm button's name: the place of its cell and the pattern it shows,
// "リズム 1小節目 前半、二分音符". The pattern is in the name rather than a description: a screen
// reader may keep a control's description for a while and read the old one when the focus comes
// back soon after a change, while it reads the name afresh.
QString RhythmButtonWords(int cell, std::int16_t code);

// The melody as text, cell by cell: its place, its tone and its rhythm.
QString MelodyText(const MelodyModel& model);

// What the rhythm legend shows, in words.
QString LegendText();

}  // namespace hamonera

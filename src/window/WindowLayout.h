#pragma once

// The window's design: where every control stands, its size, face colour and font, and the lines
// drawn on the score and the legend, in pixels of the client area as designed (ScreenFit scales
// them all together where the screen is smaller). Plain constant data with no Qt, so that the
// tests and benchmarks that click the running program from outside find the controls here too.

#include <array>

#include "model/MelodyModel.h"

namespace hamonera::layout {

struct Point {
    int x, y;
};

// Top-left corner and size.
struct Rect {
    int x, y, w, h;
};

struct Rgb {
    int red, green, blue;
};

struct Font {
    const char* family;  // UTF-8
    double points;
    bool bold = false;
};

// A line object on a picture box's surface: end points in surface units, width in pixels.
struct Line {
    int x1, y1, x2, y2, width;
};

// The Japanese system fonts the window is designed with; the program resolves them to their
// installed twins (app/Fonts).
inline constexpr char kGothic[] = "ＭＳ Ｐゴシック";
inline constexpr char kMincho[] = "ＭＳ Ｐ明朝";

// The window's client area, placed on the screen.
inline constexpr Rect kWindow{8, 31, 1351, 694};
inline constexpr Rgb kWindowColor{192, 255, 255};  // pale cyan

// The two title lines, each as wide as its text.
inline constexpr std::array<Point, 2> kTitlePlaces{{{24, 16}, {88, 72}}};
inline constexpr Font kTitleFont{kGothic, 36};
inline constexpr Rgb kTitleColor{0, 0, 255};

// Every button with a caption, and the rhythm caption, write in this font.
inline constexpr Font kCaptionFont{kGothic, 12};

inline constexpr Rect kPlayButton{696, 56, 100, 80};
// The caption beside the play button, as wide as its text.
inline constexpr Point kPlayCaptionPlace{808, 112};
inline constexpr Font kPlayCaptionFont{kMincho, 20.25};

inline constexpr Rect kResetButton{1152, 16, 81, 41};
inline constexpr Rgb kResetColor{255, 255, 192};  // pale yellow
inline constexpr Rect kQuitButton{1256, 16, 81, 57};
inline constexpr Rgb kQuitColor{255, 192, 255};  // pale pink

// The caption over the legend, centred, on the window's colour; a screen reader calls the legend
// by it too.
inline constexpr Rect kRhythmCaption{1088, 80, 161, 17};
inline constexpr char kRhythmCaptionText[] = "リズムの変化";  // UTF-8

// One rhythm button under each half-bar cell of the score.
inline constexpr std::array<int, kHalfBarCellCount> kRhythmButtonX{152, 272, 456, 576, 752, 872};
inline constexpr Rgb kRhythmColor{255, 224, 192};  // pale orange

constexpr Rect RhythmButtonPlace(int i) {
    return {kRhythmButtonX[i], 192, 73, 25};
}

// Picture boxes: outer place and size, with a sunken frame of this width inside them.
inline constexpr int kPictureBoxFrame = 2;
inline constexpr Rect kLegend{992, 104, 337, 113};
inline constexpr Line kLegendSeparator{8, 56, 328, 56, 1};
inline constexpr Rect kScore{16, 232, 1325, 198};
inline constexpr Font kScoreFont{kGothic, 14.25, true};
inline constexpr int kScoreDrawWidth = 3;

// Where the staff and bar lines stand before startup places them round the score
// (PlaceStaffFrame).
inline constexpr std::array<Line, 5> kStaffLines{{{208, 24, 384, 24, 3},
                                                  {208, 40, 384, 40, 3},
                                                  {208, 56, 384, 56, 3},
                                                  {208, 72, 384, 72, 3},
                                                  {120, 65, 304, 65, 3}}};
inline constexpr std::array<Line, 5> kBarLines{{{488, 16, 488, 112, 3},
                                                {520, 16, 520, 112, 3},
                                                {544, 16, 544, 112, 3},
                                                {584, 16, 584, 112, 3},
                                                {616, 16, 616, 112, 6}}};

// The frame round the note buttons, behind them.
inline constexpr Rect kNoteButtonFrame{16, 456, 1321, 233};

// The note buttons stand in one column for each cell, a row for each tone. The rows of a column
// are at heights that follow its chord's tones, so columns of the same chord match.
inline constexpr std::array<int, kCellCount> kNoteColumnX{168, 288, 464, 584, 768, 888, 1064};
inline constexpr std::array<int, kRowsPerCell> kRowsOfC{472, 536, 576, 616};
inline constexpr std::array<int, kRowsPerCell> kRowsOfF{472, 512, 552, 616};
inline constexpr std::array<int, kRowsPerCell> kRowsOfG7{488, 536, 560, 600};
inline constexpr std::array<std::array<int, kRowsPerCell>, kCellCount> kNoteRowY{
    kRowsOfC, kRowsOfC, kRowsOfF, kRowsOfF, kRowsOfC, kRowsOfG7, kRowsOfC};

constexpr Rect NoteButtonPlace(int k) {
    const int cell = CellOfButton(static_cast<std::int16_t>(k));
    const int row = RowOfButton(static_cast<std::int16_t>(k));
    // In cell 5 the G4 button stands right of its column: there it would overlap F4.
    const int x = k == 21 ? 944 : kNoteColumnX[cell];
    return {x, kNoteRowY[cell][row], cell == 6 ? 68 : 56, 41};
}

}  // namespace hamonera::layout

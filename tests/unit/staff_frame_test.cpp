/*
 * Pins the score's layout to fixed coordinates: cell columns, degree heights and the ends of the
 * staff and bar lines. The first two tests call plain position functions; the third puts ten lines
 * on a surface, moves them with one call and reads them back. The tables must agree with each
 * other, as degree 2 at 130 lies on the bottom staff line.
 */
#include "score/StaffFrame.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/DrawingSurface.h"

namespace hamonera {
namespace {

TEST(ScorePositions, CellHeadsStandInTheirBars) {
    // Two cells 120 apart per bar, repeating every 300: cell 5 is 160 + 2 * 300 + 120 = 880.
    constexpr int kExpected[] = {160, 280, 460, 580, 760, 880, 1060};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(CellX(i), kExpected[i]) << "cell " << i;
    }
}

TEST(ScorePositions, DegreesStepHalfAStaffSpace) {
    // C4 on the ledger line, E4 on the bottom line, G4 on the second, B4 in the middle, C5.
    constexpr int kExpected[] = {146, 138, 130, 122, 114, 106, 98, 90};
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(DegreeY(d), kExpected[d]) << "degree " << d;
    }
}

TEST(StaffFrame, PlacesStaffLinesAndBarLines) {
    DrawingSurface score(1325, 198);
    std::vector<LineObject*> staff;
    std::vector<LineObject*> bars;
    // Somewhere else at first, with the widths of the window's design.
    for (int i = 0; i < 5; ++i) {
        staff.push_back(&score.addLineObject(208, 24 + 16 * i, 384, 24 + 16 * i, 3, Qt::black));
    }
    for (int i = 0; i < 5; ++i) {
        bars.push_back(
            &score.addLineObject(488 + 30 * i, 16, 488 + 30 * i, 112, i == 4 ? 6 : 3, Qt::black));
    }
    int notices = 0;
    // Set only after the lines are added, so the count covers the placing alone.
    score.setChangedCallback([&] { ++notices; });

    PlaceStaffFrame(staff, bars);

    struct End {
        double x1, y1, x2, y2;
        int width;
    };
    const End kStaff[] = {{100, 66, 1300, 66, 3},
                          {100, 82, 1300, 82, 3},
                          {100, 98, 1300, 98, 3},
                          {100, 114, 1300, 114, 3},
                          {100, 130, 1300, 130, 3}};
    // Bar lines end one unit inside the outer staff lines at 66 and 130.
    const End kBars[] = {{400, 67, 400, 129, 3},
                         {700, 67, 700, 129, 3},
                         {1000, 67, 1000, 129, 3},
                         {1290, 67, 1290, 129, 3},
                         {1300, 67, 1300, 129, 6}};
    auto check = [](const LineObject& line, const End& e) {
        EXPECT_EQ(line.x1(), e.x1);
        EXPECT_EQ(line.y1(), e.y1);
        EXPECT_EQ(line.x2(), e.x2);
        EXPECT_EQ(line.y2(), e.y2);
        // Placing moves the ends but must keep the widths given at creation, including the last
        // bar's 6.
        EXPECT_EQ(line.borderWidth(), e.width);
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        check(*staff[i], kStaff[i]);
        check(*bars[i], kBars[i]);
    }
    EXPECT_GT(notices, 0);
    EXPECT_TRUE(score.operations().empty());
}

}  // namespace
}  // namespace hamonera

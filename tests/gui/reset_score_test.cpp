#include "score/ResetScore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScoreTestSupport.h"
#include "model/MelodyModel.h"
#include "score/MelodyNotation.h"

namespace hamonera {
namespace {

using test::describeAll;

// The score as the window designs it, before the reset has set the fill colour.
struct DesignScore : test::ScoreRig {
    DesignScore() {
        score.fillColor = QColor(255, 255, 255);
        score.fillStyle = FillStyle::Transparent;
    }
};

TEST(ResetScore, DrawsSevenHollowHeadsOnGThenSixUpStems) {
    DesignScore rig;
    rig.score.circle(50, 50, 5);  // an earlier drawing, cleared first
    DrawResetScore(rig.score);

    const std::vector<std::string> expected{
        "O 160 114 8 6.4 w3",  "O 280 114 8 6.4 w3",  "O 460 114 8 6.4 w3",  "O 580 114 8 6.4 w3",
        "O 760 114 8 6.4 w3",  "O 880 114 8 6.4 w3",  "O 1060 114 8 6.4 w3", "L 168 114 168 58 w3",
        "L 288 114 288 58 w3", "L 468 114 468 58 w3", "L 588 114 588 58 w3", "L 768 114 768 58 w3",
        "L 888 114 888 58 w3"};
    EXPECT_EQ(describeAll(rig.score), expected);
    EXPECT_EQ(rig.score.fillStyle, FillStyle::Solid);
    EXPECT_EQ(rig.score.fillColor, QColor(0, 0, 0));
    EXPECT_EQ(rig.score.drawWidth, 3);
    EXPECT_EQ(rig.score.lineObjects().size(), 10u);
}

TEST(ResetScore, DrawsAtTheCurrentPenWidth) {
    DesignScore rig;
    rig.score.drawWidth = 2;
    DrawResetScore(rig.score);
    EXPECT_EQ(rig.score.drawWidth, 2);
    for (const std::string& op : describeAll(rig.score)) {
        EXPECT_TRUE(op.ends_with(" w2")) << op;
    }
}

TEST(ResetScore, GivesThePictureThatDrawMelodyDrawsForTheResetModel) {
    MelodyModel model;
    model.fillTables();
    model.resetMelody();

    DesignScore reset;
    DrawResetScore(reset.score);
    test::ScoreRig melody;
    DrawMelody(melody.score, model);

    // The same operations, in another order: the melody draws the whole note first and each
    // stem right after its head.
    std::vector<std::string> a = describeAll(reset.score);
    std::vector<std::string> b = describeAll(melody.score);
    EXPECT_NE(a, b);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);

    // Stems overlap the heads' outlines, both in black: covering black with black gives the
    // same ink in either order, up to the rounding of the antialiased edge pixels.
    for (qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << dpr);
        const QImage ra = reset.score.toImage(dpr);
        const QImage rb = melody.score.toImage(dpr);
        test::keepPicture(ra, QStringLiteral("reset_%1x.png").arg(dpr));
        ASSERT_EQ(ra.size(), rb.size());
        int differing = 0;
        int largest = 0;
        for (int y = 0; y < ra.height(); ++y) {
            for (int x = 0; x < ra.width(); ++x) {
                const QRgb pa = ra.pixel(x, y);
                const QRgb pb = rb.pixel(x, y);
                const int d =
                    std::max({std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                              std::abs(qBlue(pa) - qBlue(pb))});
                differing += d > 0 ? 1 : 0;
                largest = std::max(largest, d);
            }
        }
        RecordProperty(dpr == 1.0 ? "differing_pixels_1x" : "differing_pixels_2x", differing);
        EXPECT_LE(largest, 1) << differing << " pixels differ";
    }
}

TEST(ResetScore, LetsLaterHeadsBeFilledBlack) {
    DesignScore rig;
    DrawResetScore(rig.score);
    MelodyModel model;
    model.fillTables();
    model.resetMelody();
    model.cellRhythm[0] = TwoQuarters;
    DrawMelody(rig.score, model);

    const QImage image = rig.score.toImage();
    EXPECT_TRUE(test::isDark(image, 160, 117));   // inside the first quarter's head
    EXPECT_TRUE(test::isDark(image, 210, 117));   // and the second's
    EXPECT_TRUE(test::isClear(image, 280, 117));  // the half note of cell 1 stays hollow
}

}  // namespace
}  // namespace hamonera

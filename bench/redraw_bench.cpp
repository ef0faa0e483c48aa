// How long a full redraw of the score takes: DrawMelody on the score's surface, then painting
// that surface (background picture, the recorded drawing and the staff and bar lines) at device
// pixel ratio 1 and 2.
//
// 1. The score surface alone, set up as the window sets it up (1321 x 194 units, its background
//    picture, its pen and font, the staff frame placed), painted into a reused image as a paint
//    event paints into the window's backing store. DrawMelody and painting are also timed apart.
// 2. The same through the window: MelodyWindow's score repainted at once by its own paint event
//    into the window's backing store, and grabbed, at ratio 1 and (in a second process with
//    QT_SCALE_FACTOR=2) at ratio 2.
// 3. Both at the layout scales of a window shown smaller on a 1024x768 and a 1280x800 screen.
//
// Each run draws a different melody (rhythms and degrees vary over all patterns, the ledger line
// and stems in both directions). Prints median, p99 and max, then one FIGURE line per figure.
//
// Usage: redraw_bench [--quick] [--runs N]   (runs on the offscreen platform unless told
// otherwise through QT_QPA_PLATFORM)
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/Lifecycle.h"
#include "model/MelodyModel.h"
#include "score/DrawingSurface.h"
#include "score/MelodyNotation.h"
#include "score/StaffFrame.h"
#include "sound/NotePlayer.h"
#include "sound/SteadyClock.h"
#include "support/Processes.h"
#include "support/RecordingMidiOutput.h"
#include "support/Statistics.h"
#include "window/MelodyWindow.h"
#include "window/PictureBox.h"
#include "window/PictureLoader.h"
#include "window/QtEventPump.h"
#include "window/ScreenFit.h"
#include "window/WindowLayout.h"

namespace {

using hamonera::DrawingSurface;
using hamonera::MelodyModel;

double NowMs() {
    return static_cast<double>(hamonera::test::NowNanoseconds()) * 1e-6;
}

using hamonera::test::Summarize;
using hamonera::test::Summary;

// Melodies that together use every rhythm pattern at every degree: the first has the heaviest
// pattern (four eighths) in every cell, the rest are random.
std::vector<MelodyModel> VariedMelodies(int count) {
    std::mt19937 random(20240229);
    std::vector<MelodyModel> melodies;
    for (int m = 0; m < count; ++m) {
        MelodyModel model;
        model.fillTables();
        model.resetMelody();
        for (int c = 0; c < hamonera::kCellCount; ++c) {
            model.cellDegree[c] = static_cast<std::int16_t>(random() % hamonera::kDegreeCount);
        }
        for (int c = 0; c < hamonera::kHalfBarCellCount; ++c) {
            model.cellRhythm[c] = m == 0 ? static_cast<std::int16_t>(hamonera::FourEighths)
                                         : static_cast<std::int16_t>(random() % 5);
        }
        melodies.push_back(model);
    }
    return melodies;
}

// The score surface as the window builds it and the first screen leaves it.
struct Score {
    DrawingSurface surface{hamonera::layout::kScore.w - 2 * hamonera::layout::kPictureBoxFrame,
                           hamonera::layout::kScore.h - 2 * hamonera::layout::kPictureBoxFrame};

    Score() {
        namespace layout = hamonera::layout;
        surface.backColor = Qt::white;
        surface.foreColor = Qt::black;
        surface.fillColor = Qt::white;
        QFont font(QString::fromUtf8(layout::kScoreFont.family));
        font.setPointSizeF(layout::kScoreFont.points);
        font.setBold(layout::kScoreFont.bold);
        surface.font = font;
        surface.fontSize = layout::kScoreFont.points;
        surface.picture = QImage(QStringLiteral(":/pictures/score-background.png"));
        surface.sharpPicture = QImage(QStringLiteral(":/pictures/score-background@2x.png"));
        surface.drawWidth = layout::kScoreDrawWidth;
        std::vector<hamonera::LineObject*> staff, bars;
        for (int i = 0; i < 5; ++i) {
            staff.push_back(
                &surface.addLineObject(0, 0, 0, 0, layout::kStaffLines[i].width, Qt::black));
            bars.push_back(
                &surface.addLineObject(0, 0, 0, 0, layout::kBarLines[i].width, Qt::black));
        }
        hamonera::PlaceStaffFrame(staff, bars);
    }
};

// A paint into an image that stays, as into a window's backing store.
struct Target {
    QImage image;
    explicit Target(const DrawingSurface& s, qreal dpr)
        : image(static_cast<int>(s.width() * dpr), static_cast<int>(s.height() * dpr),
                QImage::Format_ARGB32_Premultiplied) {
        image.setDevicePixelRatio(dpr);
    }
    void paint(const DrawingSurface& s) {
        QPainter painter(&image);
        s.render(painter);
    }
};

// The same at a layout scale, as the window paints the score when it is shown smaller than
// designed: the painter scales.
struct ScaledTarget {
    QImage image;
    qreal scale;
    ScaledTarget(const DrawingSurface& s, qreal layoutScale)
        : image(static_cast<int>(std::ceil(s.width() * layoutScale)),
                static_cast<int>(std::ceil(s.height() * layoutScale)),
                QImage::Format_ARGB32_Premultiplied),
          scale(layoutScale) {}
    void paint(const DrawingSurface& s) {
        QPainter painter(&image);
        painter.scale(scale, scale);
        s.render(painter);
    }
};

struct Row {
    std::string label;
    std::string figure;  // empty: not a FIGURE line
    Summary spread;
};

using Step = std::function<void(const MelodyModel&)>;

// Runs step once per melody, `runs` times in all after a few unmeasured runs; prepare, when
// given, runs before each step and is not timed.
Summary Measure(int runs, const std::vector<MelodyModel>& melodies, const Step& step,
                const Step& prepare = {}) {
    std::vector<double> times;
    times.reserve(runs);
    for (int i = -20; i < runs; ++i) {
        const MelodyModel& model = melodies[static_cast<std::size_t>(i + 20) % melodies.size()];
        if (prepare) {
            prepare(model);
        }
        const double t0 = NowMs();
        step(model);
        const double took = NowMs() - t0;
        if (i >= 0) {
            times.push_back(took);
        }
    }
    return Summarize(times);
}

class NoPictures final : public hamonera::PictureLoader {
public:
    QImage loadPicture(const QString&) override {
        // The button faces do not take part in the score's redraw.
        QImage face(56, 41, QImage::Format_RGB32);
        face.fill(Qt::white);
        return face;
    }
};

// Notes every paint event the widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// The score in the window: a redraw repainted at once through score's paint event into the
// window's backing store, and the same grabbed into a new picture.
std::vector<Row> WindowRows(int runs, const std::vector<MelodyModel>& melodies,
                            qreal layoutScale = 1.0) {
    hamonera::SteadyClock clock;
    hamonera::QtEventPump pump(clock);
    hamonera::RecordingMidiOutput output(clock);
    hamonera::NotePlayer notePlayer(output, clock, pump);
    NoPictures pictures;
    hamonera::MelodyWindow window(notePlayer, pictures, QString());
    notePlayer.openOutput();
    window.model().fillTables();
    hamonera::BuildFirstScreen(window);
    if (layoutScale != 1.0) {
        (new hamonera::ScreenFit(window))->applyScale(layoutScale);
    }
    window.show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    hamonera::PictureBox* picture = window.controls().score;
    char r[48];
    if (layoutScale != 1.0) {
        std::snprintf(r, sizeof r, "%g, layout scale %.3g", picture->devicePixelRatioF(),
                      layoutScale);
    } else {
        std::snprintf(r, sizeof r, "%g", picture->devicePixelRatioF());
    }
    PaintCounter counter;
    picture->installEventFilter(&counter);
    std::vector<Row> rows;
    rows.push_back({std::string("score repaint(), dpr ") + r,
                    std::string("full redraw, score repainted in the window, dpr ") + r,
                    Measure(runs, melodies, [&](const MelodyModel& m) {
                        window.model() = m;
                        window.redrawScore();
                        picture->repaint();
                    })});
    if (counter.paints < runs) {
        rows.back().label += " (NOT painted every time)";
        rows.back().figure.clear();
    }
    rows.push_back({std::string("score grab(), dpr ") + r, "",
                    Measure(runs, melodies, [&](const MelodyModel& m) {
                        window.model() = m;
                        window.redrawScore();
                        const QPixmap shot = picture->grab();
                        (void)shot;
                    })});
    return rows;
}

void PrintRowLine(const Row& row) {
    std::printf("ROW %s|%s|%.6f|%.6f|%.6f\n", row.label.c_str(), row.figure.c_str(),
                row.spread.median, row.spread.p99, row.spread.max);
}

std::optional<Row> ParseRow(const std::string& line) {
    if (line.rfind("ROW ", 0) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    std::size_t from = 4;
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
        fields.push_back(line.substr(from, bar - from));
    }
    fields.push_back(line.substr(from));
    if (fields.size() != 5) {
        return std::nullopt;
    }
    Row row{fields[0], fields[1], {}};
    row.spread.median = std::atof(fields[2].c_str());
    row.spread.p99 = std::atof(fields[3].c_str());
    row.spread.max = std::atof(fields[4].c_str());
    return row;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 2000;
    bool windowPass = false;  // only the window's rows, as ROW lines for the first process
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            runs = 200;
        } else if (std::strcmp(argv[i], "--window-pass") == 0) {
            windowPass = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(10, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    // Picks up the pictures built into the window library.
    Q_INIT_RESOURCE(pictures);

    const std::vector<MelodyModel> melodies = VariedMelodies(64);
    if (windowPass) {
        for (const Row& row : WindowRows(runs, melodies)) {
            PrintRowLine(row);
        }
        return 0;
    }
    std::vector<Row> rows;

    Score score;
    DrawingSurface& s = score.surface;
    std::printf("Score surface %d x %d units, picture %d x %d (format %d), %d runs\n", s.width(),
                s.height(), s.picture.width(), s.picture.height(),
                static_cast<int>(s.picture.format()), runs);

    rows.push_back({"DrawMelody alone", "", Measure(runs, melodies, [&](const MelodyModel& m) {
                        hamonera::DrawMelody(s, m);
                    })});
    std::size_t mostOps = 0;
    for (const MelodyModel& m : melodies) {
        hamonera::DrawMelody(s, m);
        mostOps = std::max(mostOps, s.operations().size());
    }
    for (qreal dpr : {1.0, 2.0}) {
        const std::string r = dpr == 1.0 ? "1" : "2";
        Target target(s, dpr);
        rows.push_back({"paint alone, dpr " + r, "",
                        Measure(
                            runs, melodies, [&](const MelodyModel&) { target.paint(s); },
                            [&](const MelodyModel& m) { hamonera::DrawMelody(s, m); })});
        rows.push_back({"DrawMelody + paint, dpr " + r,
                        "full redraw (DrawMelody + paint), dpr " + r,
                        Measure(runs, melodies, [&](const MelodyModel& m) {
                            hamonera::DrawMelody(s, m);
                            target.paint(s);
                        })});
        rows.push_back({"DrawMelody + toImage, dpr " + r, "",
                        Measure(runs, melodies, [&](const MelodyModel& m) {
                            hamonera::DrawMelody(s, m);
                            const QImage image = s.toImage(dpr);
                            (void)image;
                        })});
    }

    // The window shown smaller on a 1024x768 and a 1280x800 screen, with and without the copies
    // of device pixels.
    for (qreal scale : {0.75, 241.0 / 256}) {
        char r[16];
        std::snprintf(r, sizeof r, "%.3g", scale);
        ScaledTarget target(s, scale);
        const auto step = [&](const MelodyModel& m) {
            hamonera::DrawMelody(s, m);
            target.paint(s);
        };
        rows.push_back({std::string("DrawMelody + paint, layout scale ") + r,
                        std::string("full redraw (DrawMelody + paint), layout scale ") + r,
                        Measure(runs, melodies, step)});
        s.setPaintCopies(false);
        rows.push_back({std::string("DrawMelody + paint without copies, layout scale ") + r, "",
                        Measure(runs, melodies, step)});
        s.setPaintCopies(true);
    }

    // Through the window: score's own paint event, in a window at the screen's ratio, which
    // the offscreen platform gives as 1, or 2 with QT_SCALE_FACTOR=2 in a second process.
    {
        const std::vector<Row> window = WindowRows(runs, melodies);
        rows.insert(rows.end(), window.begin(), window.end());
        const std::vector<Row> smaller = WindowRows(runs, melodies, 0.75);
        rows.insert(rows.end(), smaller.begin(), smaller.end());
        std::string command = "QT_SCALE_FACTOR=2 '" + SelfPath() + "' --window-pass --runs " +
                              std::to_string(runs) + " 2>/dev/null";
        if (FILE* child = popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, child) != nullptr) {
                if (auto row = ParseRow(line)) {
                    rows.push_back(*row);
                }
            }
            pclose(child);
        }
    }

    // What the paint of the full score spends its time on: the same paint with parts left out.
    std::vector<Row> parts;
    for (qreal dpr : {1.0, 2.0}) {
        const std::string r = dpr == 1.0 ? "1" : "2";
        DrawingSurface blank(s.width(), s.height());
        Target target(s, dpr);
        const auto paintOnly = [&](const DrawingSurface& d) {
            return Measure(runs, melodies, [&](const MelodyModel&) { target.paint(d); });
        };
        parts.push_back({"background colour only, dpr " + r, "", paintOnly(blank)});
        blank.picture = s.picture;
        blank.sharpPicture = s.sharpPicture;
        parts.push_back({"+ background picture, dpr " + r, "", paintOnly(blank)});
        Score lines;
        lines.surface.clear();
        parts.push_back({"+ staff and bar lines, dpr " + r, "", paintOnly(lines.surface)});
        hamonera::DrawMelody(lines.surface, melodies[0]);
        parts.push_back({"+ four eighths in every cell, dpr " + r, "", paintOnly(lines.surface)});
    }

    std::printf("Up to %zu drawing operations and %zu line objects per redraw; times in ms:\n",
                mostOps, s.lineObjects().size());
    std::printf("  %-30s %9s %9s %9s\n", "", "median", "p99", "max");
    for (const Row& row : rows) {
        std::printf("  %-30s %9.3f %9.3f %9.3f\n", row.label.c_str(), row.spread.median,
                    row.spread.p99, row.spread.max);
    }
    std::printf("The paint built up part by part:\n");
    for (const Row& row : parts) {
        std::printf("  %-36s %9.3f %9.3f %9.3f\n", row.label.c_str(), row.spread.median,
                    row.spread.p99, row.spread.max);
    }
    for (const Row& row : rows) {
        if (row.figure.empty()) {
            continue;
        }
        std::printf("FIGURE %s, median|%.3f|ms||<=1\n", row.figure.c_str(), row.spread.median);
        std::printf("FIGURE %s, p99|%.3f|ms||<=1\n", row.figure.c_str(), row.spread.p99);
    }
    return 0;
}

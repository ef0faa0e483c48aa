#pragma once

// Fakes of what the window and the start need from the machine: picture files, the end of the
// program, the startup alerts.

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <set>
#include <stdexcept>

#include "app/Platform.h"
#include "window/PictureLoader.h"

namespace hamonera::test {

// Gives every file a small picture of its own (its colour is made from its name) and keeps the
// names it was asked for. Names listed as missing give a null picture.
class RecordingPictureLoader final : public PictureLoader {
public:
    QImage loadPicture(const QString& fullPath) override {
        loaded.push_back(fullPath);
        if (onLoad) {
            onLoad();
        }
        if (missing.count(fullPath) > 0) {
            return {};
        }
        return PictureOf(fullPath);
    }
    static QImage PictureOf(const QString& fullPath) {
        QImage image(65, 41, QImage::Format_RGB32);
        const uint h = qHash(fullPath);
        image.fill(QColor::fromRgb(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF));
        return image;
    }

    QStringList loaded;
    std::set<QString> missing;
    std::function<void()> onLoad;  // runs at every load, to look at the window then
};

struct ProgramEnded : std::runtime_error {
    ProgramEnded() : std::runtime_error("program ended") {}
};

// Ends "the program" by unwinding the test's stack, so nothing that was running continues.
class ThrowingEnder final : public ProgramEnder {
public:
    [[noreturn]] void endProgram() override {
        ++ends;
        throw ProgramEnded();
    }
    int ends = 0;
};

class RecordingAlerts final : public StartupAlerts {
public:
    void beep() override { events.push_back(QStringLiteral("beep")); }
    void showMessage(const QString& text) override { events.push_back(text); }
    QStringList events;
};

}  // namespace hamonera::test

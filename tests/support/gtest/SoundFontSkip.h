#pragma once

// The skip of a test that renders sound with the soundfont the program would load, on a machine
// where no General MIDI soundfont is installed.

#include <gtest/gtest.h>

#include "sound/SoundFontPaths.h"

// Skips the running test when no General MIDI soundfont is installed. GTEST_SKIP returns from the
// function it stands in, so this goes in the test's body or its fixture's SetUp.
#define HAMONERA_SKIP_WITHOUT_SOUNDFONT()                             \
    do {                                                              \
        if (::hamonera::InstalledSystemSoundFonts().empty()) {        \
            GTEST_SKIP() << "no General MIDI soundfont is installed"; \
        }                                                             \
    } while (false)

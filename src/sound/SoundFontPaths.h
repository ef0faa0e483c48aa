#pragma once

#include <string>
#include <vector>

namespace hamonera {

// The General MIDI soundfonts a Debian-like system installs, best first: the one the system
// chose as its default, then the two common full sets.
std::vector<std::string> SystemSoundFontCandidates();

// Those of the candidates that exist as files, in the same order.
std::vector<std::string> InstalledSystemSoundFonts();

// Whether a path names a regular file (following links).
bool IsRegularFile(const std::string& path);

}  // namespace hamonera

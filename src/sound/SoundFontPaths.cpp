/*
 * Joins a fixed folder to a fixed list of names, then keeps the paths that name a regular file;
 * the list's order is the order of preference and survives the filtering.
 */
#include "sound/SoundFontPaths.h"

#include <filesystem>
#include <system_error>

namespace hamonera {

namespace {

constexpr const char* kSoundFontFolder = "/usr/share/sounds/sf2/";
constexpr const char* kSoundFontNames[] = {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"};

}  // namespace

std::vector<std::string> SystemSoundFontCandidates() {
    std::vector<std::string> paths;
    for (const char* name : kSoundFontNames) {
        paths.push_back(std::string(kSoundFontFolder) + name);
    }
    return paths;
}

bool IsRegularFile(const std::string& path) {
    // With an error code passed in, a path that is missing or cannot be examined gives false
    // instead of throwing.
    std::error_code error;
    // Follows links: default-GM.sf2 is usually a link to one of the others.
    return std::filesystem::is_regular_file(path, error);
}

std::vector<std::string> InstalledSystemSoundFonts() {
    std::vector<std::string> found;
    for (const std::string& path : SystemSoundFontCandidates()) {
        if (IsRegularFile(path)) {
            found.push_back(path);
        }
    }
    return found;
}

}  // namespace hamonera

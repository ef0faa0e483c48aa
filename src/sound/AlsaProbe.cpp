/*
 * Searches the device nodes under /dev/snd by name alone, opening none.
 */
#include "sound/AlsaProbe.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace hamonera {

bool HasAlsaPlaybackDevice() {
    std::error_code error;
    // If the directory can't be opened, the error overload gives an empty range and the answer is
    // false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') {
            return true;
        }
    }
    return false;
}

}  // namespace hamonera

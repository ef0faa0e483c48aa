/*
 * Opens a shared module, looks up its entry by name and makes the caller the owner of the object
 * that entry returns.
 */
#include "sound/SoundModule.h"

#include <dlfcn.h>

#include <cstdio>

namespace hamonera {

std::unique_ptr<MidiOutput> LoadDefaultOutputFromModule(const std::string& path) {
    // RTLD_NOW resolves the module's functions here, so a missing one fails this load instead of a
    // later call.
    void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "hamonera: cannot load the sound module: %s\n", dlerror());
        return nullptr;
    }
    const auto make = reinterpret_cast<SoundModuleEntry>(dlsym(module, kSoundModuleEntry));
    if (make == nullptr) {
        std::fprintf(stderr, "hamonera: %s has no %s\n", path.c_str(), kSoundModuleEntry);
        return nullptr;
    }
    return std::unique_ptr<MidiOutput>(make());
}

}  // namespace hamonera

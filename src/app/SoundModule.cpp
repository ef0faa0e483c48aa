#include "app/SoundModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "sound/DefaultMidiOutputModule.h"

namespace hamonera {

namespace {

void ReportNotLoaded(const char* why) {
    const std::string text = std::string("hamonera: the sound module could not be loaded: ") +
                             (why != nullptr ? why : "unknown error") + "\n";
    std::fputs(text.c_str(), stderr);
}

}  // namespace

std::unique_ptr<MidiOutput> LoadDefaultMidiOutput(const std::function<void(int)>& countKnown) {
    // Found by the program's run path: beside the installed program, or in the build folder.
    // Bound at once, here, rather than by the first calls on the audio thread. It stays loaded
    // for the program's life, as the output it makes does.
    void* module = dlopen(kDefaultMidiOutputModule, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        ReportNotLoaded(dlerror());
        return nullptr;
    }
    auto* make =
        reinterpret_cast<MakeDefaultMidiOutputFunction>(dlsym(module, kMakeDefaultMidiOutputEntry));
    if (make == nullptr) {
        ReportNotLoaded(dlerror());
        return nullptr;
    }
    return std::unique_ptr<MidiOutput>(make(countKnown));
}

}  // namespace hamonera

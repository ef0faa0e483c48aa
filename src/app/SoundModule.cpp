#include "app/SoundModule.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "sound/DefaultMidiOutputModule.h"
#include "sound/SoundProbe.h"

namespace hamonera {

namespace {

void ReportNotLoaded(const char* why) {
    const std::string text = std::string("hamonera: the sound module could not be loaded: ") +
                             (why != nullptr ? why : "unknown error") + "\n";
    std::fputs(text.c_str(), stderr);
}

// Whether the root window of the X display that DISPLAY names has a PULSE_SERVER property, as
// a sound server that publishes itself there sets; libpulse would try that server. Asked over a
// connection of its own, as libpulse asks; a display that does not answer names none.
bool DisplayNamesServer() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool named = false;
    if (xcb_connection_has_error(connection) == 0) {
        constexpr const char* kName = "PULSE_SERVER";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, std::strlen(kName), kName), nullptr);
        if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
            // The property on the root window of every screen, as any of them could be the one.
            for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
                 screens.rem > 0 && !named; xcb_screen_next(&screens)) {
                xcb_get_property_reply_t* property = xcb_get_property_reply(
                    connection,
                    xcb_get_property(connection, 0, screens.data->root, atom->atom,
                                     XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                    nullptr);
                named = property == nullptr || property->type != XCB_ATOM_NONE;
                std::free(property);
            }
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return named;
}

// The module's file beside the program's own (through links, such as bin/hamonera), else its
// name alone.
std::string ModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) {
        return kDefaultMidiOutputModule;
    }
    return (program.parent_path() / kDefaultMidiOutputModule).string();
}

std::unique_ptr<MidiOutput> LoadModule(const std::function<void(int)>& countKnown) {
    // Beside the program, installed or in the build folder, by its full path: a name alone
    // would be looked for by the run path of whoever calls dlopen, which is not the program
    // where a sanitizer's runtime stands in for dlopen.
    // Its functions and its libraries' are bound when first called, as those of the libraries
    // a program links are: binding them all at once would make the sound wait for thousands of
    // bindings that are never used. It stays loaded for the program's life, as the output it
    // makes does.
    void* module = dlopen(ModulePath().c_str(), RTLD_LAZY | RTLD_LOCAL);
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

}  // namespace

// The module and the many libraries it links take longer to load than the window takes to
// build, and while they load no other thread can load a library. Where something could sound
// the built-in synthesizer is counted at once, so that the window need not wait for the load:
// a thread that holds its build after the count (BackgroundBuiltMidiOutput's Hold) then loads
// the module only once the window is shown. Where the output, built, counts nothing after all,
// the window is told then.
std::unique_ptr<MidiOutput> LoadWhereSomethingCouldSound(const SoundProbePlaces& places,
                                                         const std::function<void(int)>& countKnown,
                                                         const MidiOutputLoad& load) {
    if (NothingCanSound(places)) {
        return nullptr;
    }
    countKnown(1);
    return load(countKnown);
}

std::unique_ptr<MidiOutput> LoadDefaultMidiOutput(const std::function<void(int)>& countKnown) {
    SoundProbePlaces places;
    places.displayNamesServer = &DisplayNamesServer;
    return LoadWhereSomethingCouldSound(places, countKnown, &LoadModule);
}

}  // namespace hamonera

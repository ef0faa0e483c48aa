#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hamonera {

// Where the probe looks: the system's places, or a test's.
struct SoundProbePlaces {
    // ALSA's device nodes: a sequencer ("seq") or a playback device ("pcmC0D0p") may sound.
    std::string alsaDevices = "/dev/snd";
    // The system-wide sound server's socket, which libpulse tries after the user's own.
    std::string systemServer = "/var/run/pulse/native";
    // PipeWire's system-wide socket, which it tries where no runtime folder is named.
    std::string systemPipeWire = "/run/pipewire/pipewire-0";
    // libpulse's client configuration files and folders of them; empty takes the usual ones
    // from the environment, the user's and the system's.
    std::vector<std::string> clientConfigs;
    // The soundfonts the embedded synthesizer would try; empty takes the system's.
    std::vector<std::string> soundFonts;
    // Reads the environment.
    std::function<const char*(const char*)> environment;
    // Whether the X display the environment names says where the sound server is (the
    // PULSE_SERVER property of its root window, which libpulse reads too); null where that
    // cannot be told.
    std::function<bool()> displayNamesServer;
};

// Whether the program's default MIDI output is sure to count nothing here, found from the
// file system and the environment alone, without its libraries: no ALSA device node, and no
// soundfont or no sound server to play one on. A sound server counts as missing only where
// every socket libpulse would try is a local one that does not exist, and so is PipeWire's own;
// anything else it could reach (a network address, a server named by a configuration file) counts
// as there. So it says "nothing" only where the output, built, would count 0; where it says
// otherwise the output is built to find out.
bool NothingCanSound(const SoundProbePlaces& places);

}  // namespace hamonera

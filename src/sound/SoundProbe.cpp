#include "sound/SoundProbe.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "sound/SoundFontPaths.h"

namespace hamonera {

namespace {

namespace fs = std::filesystem;

std::string Variable(const SoundProbePlaces& places, const char* name) {
    const char* value = places.environment ? places.environment(name) : std::getenv(name);
    return value != nullptr ? value : "";
}

// Whether the folder of ALSA's device nodes holds a sequencer or a playback device, or cannot
// be read for another reason than that it is not there.
bool AlsaMaySound(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return error != std::errc::no_such_file_or_directory;
    }
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name == "seq" || (name.rfind("pcmC", 0) == 0 && name.back() == 'p')) {
            return true;
        }
    }
    return false;
}

// The client configuration files libpulse may read, the folders of them expanded.
std::vector<std::string> ClientConfigFiles(const SoundProbePlaces& places) {
    std::vector<std::string> given = places.clientConfigs;
    if (given.empty()) {
        if (const std::string file = Variable(places, "PULSE_CLIENTCONFIG"); !file.empty()) {
            given.push_back(file);
        }
        std::string config = Variable(places, "XDG_CONFIG_HOME");
        const std::string home = Variable(places, "HOME");
        if (config.empty() && !home.empty()) {
            config = home + "/.config";
        }
        if (!config.empty()) {
            given.push_back(config + "/pulse/client.conf");
            given.push_back(config + "/pulse/client.conf.d");
        }
        if (!home.empty()) {
            given.push_back(home + "/.pulse/client.conf");
        }
        given.push_back("/etc/pulse/client.conf");
        given.push_back("/etc/pulse/client.conf.d");
    }
    std::vector<std::string> files;
    for (const std::string& path : given) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
                files.push_back(entry.path().string());
            }
        } else {
            files.push_back(path);
        }
    }
    return files;
}

// Whether a configuration file sets where the server is, or lets libpulse try the network.
bool ConfigNamesServer(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == ';' || line[start] == '#') {
            continue;
        }
        const std::size_t equals = line.find('=', start);
        std::string key = line.substr(start, equals == std::string::npos ? equals : equals - start);
        key.erase(key.find_last_not_of(" \t\r") + 1);
        if (key == "default-server" || key == "auto-connect-localhost" ||
            key == "auto-connect-display") {
            return true;
        }
    }
    return false;
}

// Whether a server address in libpulse's form may answer: only a local socket that does not
// exist surely cannot.
bool ServerMayAnswer(std::string address) {
    if (!address.empty() && address.front() == '{') {
        const std::size_t close = address.find('}');
        if (close == std::string::npos) {
            return true;
        }
        address.erase(0, close + 1);
    }
    if (address.rfind("unix:", 0) == 0) {
        address.erase(0, 5);
    }
    if (address.empty() || address.front() != '/') {
        return true;
    }
    std::error_code error;
    const fs::file_status status = fs::symlink_status(address, error);
    return !(status.type() == fs::file_type::not_found);
}

bool ServerMayAnswer(const SoundProbePlaces& places) {
    std::vector<std::string> addresses;
    if (const std::string named = Variable(places, "PULSE_SERVER"); !named.empty()) {
        std::istringstream words(named);
        for (std::string word; words >> word;) {
            addresses.push_back(word);
        }
    } else {
        const std::vector<std::string> configs = ClientConfigFiles(places);
        if (std::any_of(configs.begin(), configs.end(), ConfigNamesServer)) {
            return true;
        }
        if (!Variable(places, "DISPLAY").empty() &&
            (!places.displayNamesServer || places.displayNamesServer())) {
            return true;
        }
        // The user's server, then the system's.
        std::string runtime = Variable(places, "PULSE_RUNTIME_PATH");
        if (runtime.empty()) {
            const std::string xdg = Variable(places, "XDG_RUNTIME_DIR");
            if (xdg.empty()) {
                return true;  // libpulse would look in a folder of the home's
            }
            runtime = xdg + "/pulse";
        }
        addresses = {runtime + "/native", places.systemServer};
    }
    return addresses.empty() ||
           std::any_of(addresses.begin(), addresses.end(),
                       [](const std::string& a) { return ServerMayAnswer(a); });
}

// Whether a PipeWire server may answer the embedded synthesizer's own stream: one named by
// PIPEWIRE_REMOTE, or the default socket in PipeWire's runtime folder, or the system's where no
// runtime folder is named.
bool PipeWireMayAnswer(const SoundProbePlaces& places) {
    if (!Variable(places, "PIPEWIRE_REMOTE").empty()) {
        return true;
    }
    std::string runtime = Variable(places, "PIPEWIRE_RUNTIME_DIR");
    if (runtime.empty()) {
        runtime = Variable(places, "XDG_RUNTIME_DIR");
    }
    return ServerMayAnswer(runtime.empty() ? places.systemPipeWire : runtime + "/pipewire-0");
}

}  // namespace

bool NothingCanSound(const SoundProbePlaces& places) {
    if (AlsaMaySound(places.alsaDevices)) {
        return false;
    }
    const std::vector<std::string> soundFonts =
        places.soundFonts.empty() ? SystemSoundFontCandidates() : places.soundFonts;
    if (std::none_of(soundFonts.begin(), soundFonts.end(), IsRegularFile)) {
        return true;
    }
    return !ServerMayAnswer(places) && !PipeWireMayAnswer(places);
}

}  // namespace hamonera

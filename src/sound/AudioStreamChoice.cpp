/*
 * Picks the audio stream in two steps: AudioStreamOrder turns a forced name or the server's kind
 * into a list, and ChooseAudioStream starts its entries in turn until one succeeds.
 */
#include "sound/AudioStreamChoice.h"

#include <cstring>
#include <string_view>

namespace hamonera {

PulseServerKind KindOfPulseServer(const char* serverName) {
    // A null name becomes empty text and so counts as PulseAudio; None never comes from here.
    const std::string_view name = serverName != nullptr ? serverName : "";
    return name.starts_with("PulseAudio (on PipeWire") ? PulseServerKind::PipeWire
                                                       : PulseServerKind::PulseAudio;
}

std::vector<AudioStreamKind> AudioStreamOrder(const char* forced,
                                              const std::function<PulseServerKind()>& askPulse) {
    const std::string_view name = forced != nullptr ? forced : "";
    if (name == "pipewire") {
        return {AudioStreamKind::PipeWire};
    }
    if (name == "pulseaudio") {
        return {AudioStreamKind::PulseAudio};
    }
    if (name == "alsa") {
        return {AudioStreamKind::Alsa};
    }
    // Reached only when no kind is forced. None and PipeWire both go on to the full order below.
    if (askPulse() == PulseServerKind::PulseAudio) {
        return {AudioStreamKind::PulseAudio, AudioStreamKind::Alsa};
    }
    return {AudioStreamKind::PipeWire, AudioStreamKind::PulseAudio, AudioStreamKind::Alsa};
}

std::optional<AudioStreamKind> ChooseAudioStream(
    const std::vector<AudioStreamKind>& order, const std::function<bool(AudioStreamKind)>& starts) {
    for (const AudioStreamKind kind : order) {
        if (starts(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// The whole class must match, so "Audio/Sink/Virtual" gives false, as null does.
bool IsPipeWireAudioSink(const char* mediaClass) {
    return mediaClass != nullptr && std::strcmp(mediaClass, "Audio/Sink") == 0;
}

}  // namespace hamonera

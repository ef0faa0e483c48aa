#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace hamonera {

// The kinds of stream the embedded synthesizer can play through, in the order they are tried.
enum class AudioStreamKind { PipeWire, PulseAudio, Alsa };

// The variable that makes the synthesizer use one kind of stream only: "pipewire",
// "pulseaudio" or "alsa" (for tests, and for a desktop whose first choice fails it). Read once,
// when the synthesizer starts.
inline constexpr const char* kAudioStreamVariable = "HAMONERA_AUDIO_STREAM";

// What answers as a PulseAudio server: none, PulseAudio itself, or PipeWire's pipewire-pulse.
enum class PulseServerKind { None, PulseAudio, PipeWire };

// The kind of PulseAudio server by the name it gives: pipewire-pulse calls itself "PulseAudio (on
// PipeWire x.y.z)"; any other name is PulseAudio's.
PulseServerKind KindOfPulseServer(const char* serverName);

// The kinds to try, given that variable's value (null when it is not set) and, only when it is
// needed, what answers as a PulseAudio server (`askPulse`): PipeWire's own stream (taken only
// where the server has an audio sink), else a PulseAudio stream (PulseAudio, or PipeWire through
// pipewire-pulse where the native connection is refused), else FluidSynth's ALSA driver. Where
// PulseAudio itself answers, PipeWire is not tried: a desktop that runs PulseAudio may have a
// PipeWire that a native connection would start (socket activation), and that would then take
// the sound card from PulseAudio. A value naming one kind tries that one only; any other value
// counts as unset.
std::vector<AudioStreamKind> AudioStreamOrder(const char* forced,
                                              const std::function<PulseServerKind()>& askPulse);

// The first kind of `order` for which `starts` gives true, trying no further; none when none
// does. `starts` makes the stream as it asks, so a kind after the one that started is never
// tried.
std::optional<AudioStreamKind> ChooseAudioStream(
    const std::vector<AudioStreamKind>& order, const std::function<bool(AudioStreamKind)>& starts);

// Whether an object of a PipeWire server, by its media.class, is a sink that plays sound: a
// PipeWire without one (running for video only) is not played through.
bool IsPipeWireAudioSink(const char* mediaClass);

}  // namespace hamonera

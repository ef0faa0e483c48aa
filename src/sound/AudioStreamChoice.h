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

// The kinds to try, given that variable's value (null when it is not set): a PulseAudio stream
// (a PulseAudio server, or PipeWire through pipewire-pulse), else FluidSynth's ALSA driver.
// PipeWire's own stream is tried only when the variable names it: once its sink has been
// suspended and resumed, a stream linked before the resume is no longer heard. A value naming
// one kind tries that one only; any other value counts as unset.
std::vector<AudioStreamKind> AudioStreamOrder(const char* forced);

// The first kind of `order` for which `starts` gives true, trying no further; none when none
// does. `starts` makes the stream as it asks, so a kind after the one that started is never
// tried.
std::optional<AudioStreamKind> ChooseAudioStream(
    const std::vector<AudioStreamKind>& order, const std::function<bool(AudioStreamKind)>& starts);

// Whether an object of a PipeWire server, by its media.class, is a sink that plays sound: a
// PipeWire without one (running for video only) is not played through.
bool IsPipeWireAudioSink(const char* mediaClass);

}  // namespace hamonera

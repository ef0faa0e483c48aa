#pragma once

namespace hamonera {

// Whether ALSA has a sound card to play on: a playback device node such as /dev/snd/pcmC0D0p.
// Without one an ALSA driver could only fail, and libasound would say so in a dozen lines.
bool HasAlsaPlaybackDevice();

}  // namespace hamonera

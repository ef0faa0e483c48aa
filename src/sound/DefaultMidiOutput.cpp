/*
 * Puts one MIDI output in front of two, the embedded synthesizer and the sequencer's ports.
 * openDefault tries them in that order and keeps the first that gives a nonzero handle, with that
 * handle, while its own callers see only kOpenHandle. Messages and close then go to the kept
 * output, and are ignored before an open or with another handle. target_ only borrows what synth_
 * or ports_ owns.
 */
#include "sound/DefaultMidiOutput.h"

#include "sound/AlsaSequencerOutput.h"

namespace hamonera {

DefaultMidiOutput::DefaultMidiOutput() : DefaultMidiOutput(FluidSynthOutput::Options{}) {}

DefaultMidiOutput::DefaultMidiOutput(const FluidSynthOutput::Options& synthOptions)
    : DefaultMidiOutput(synthOptions, nullptr) {}

// The sequencer's ports are counted first, so that the count can be told before the load.
DefaultMidiOutput::DefaultMidiOutput(FluidSynthOutput::Options synthOptions,
                                     const std::function<void(int)>& countKnown)
    : ports_(std::make_unique<AlsaSequencerOutput>()) {
    if (countKnown) {
        synthOptions.beforeSoundFontLoad = [this, &countKnown] {
            // synth_ is still null while its constructor runs this, so deviceCount() would leave
            // the synthesizer out; with two ports this tells 3.
            countKnown(1 + ports_->deviceCount());
        };
    }
    synth_ = std::make_unique<FluidSynthOutput>(synthOptions);
    if (!synth_->available()) {
        synth_.reset();
    }
}

DefaultMidiOutput::~DefaultMidiOutput() = default;

bool DefaultMidiOutput::playsOnEmbeddedSynth() const {
    // Without the null test, an unopened output with no synthesizer would compare null with null
    // and give true.
    return target_ != nullptr && target_ == synth_.get();
}

int DefaultMidiOutput::deviceCount() {
    return (synth_ ? 1 : 0) + ports_->deviceCount();
}

MidiHandle DefaultMidiOutput::openDefault() {
    // Opens are not counted: a second one gives the same handle, and one close ends both.
    if (target_ != nullptr) {
        return kOpenHandle;
    }
    MidiOutput* const candidates[] = {synth_.get(), ports_.get()};
    for (MidiOutput* output : candidates) {
        if (output == nullptr || output->deviceCount() == 0) {
            continue;
        }
        const MidiHandle handle = output->openDefault();
        // An output that counts devices may still fail to open, and then the next candidate gets
        // its turn.
        if (handle != 0) {
            target_ = output;
            targetHandle_ = handle;
            return kOpenHandle;
        }
    }
    return 0;
}

void DefaultMidiOutput::sendShortMessage(MidiHandle handle, std::uint32_t message) {
    if (handle == kOpenHandle && target_ != nullptr) {
        target_->sendShortMessage(targetHandle_, message);
    }
}

void DefaultMidiOutput::sendLateShortMessage(MidiHandle handle, std::uint32_t message,
                                             std::int64_t lateNanoseconds) {
    if (handle == kOpenHandle && target_ != nullptr) {
        target_->sendLateShortMessage(targetHandle_, message, lateNanoseconds);
    }
}

std::int64_t DefaultMidiOutput::sendAheadNanoseconds() {
    return target_ != nullptr ? target_->sendAheadNanoseconds() : kMostEarlyNanoseconds;
}

void DefaultMidiOutput::setMelodyPlaying(MidiHandle handle, bool playing) {
    if (handle == kOpenHandle && target_ != nullptr) {
        target_->setMelodyPlaying(targetHandle_, playing);
    }
}

void DefaultMidiOutput::close(MidiHandle handle) {
    if (handle == kOpenHandle && target_ != nullptr) {
        target_->close(targetHandle_);
        target_ = nullptr;
        targetHandle_ = 0;
    }
}

}  // namespace hamonera

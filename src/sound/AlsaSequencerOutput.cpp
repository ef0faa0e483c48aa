#include "sound/AlsaSequencerOutput.h"

#include <RtMidi.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "sound/MidiMessage.h"
#include "sound/ReportOnce.h"

namespace hamonera {

namespace {

constexpr const char* kClientName = "Hamonera";
// The sequencer's device node: without it there is no sequencer to connect to, and trying
// only makes libasound and RtMidi print their complaints.
constexpr const char* kSequencerDevice = "/dev/snd/seq";

// Once the client exists, RtMidi reports here instead of throwing. Warnings (a port that went
// away, say) are dropped; errors go to stderr, each distinct text once.
void ReportError(RtMidiError::Type type, const std::string& text, void*) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
        return;
    }
    ReportOnce("RtMidi: " + text);
}

}  // namespace

AlsaSequencerOutput::AlsaSequencerOutput() {
    std::error_code error;
    if (!std::filesystem::exists(kSequencerDevice, error)) {
        return;
    }
    try {
        // RtMidi's constructor throws when there is no sequencer to connect to.
        auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
        if (out->getCurrentApi() != RtMidi::LINUX_ALSA) {
            return;
        }
        out->setErrorCallback(ReportError, nullptr);
        const unsigned int count = out->getPortCount();
        for (unsigned int port = 0; port < count; ++port) {
            const std::string name = out->getPortName(port);
            if (!name.empty() && CountsAsOutput(name)) {
                ports_.push_back(port);
                names_.push_back(name);
            }
        }
        out_ = std::move(out);
    } catch (...) {
        ports_.clear();
        names_.clear();
        out_.reset();
    }
}

AlsaSequencerOutput::~AlsaSequencerOutput() {
    try {
        out_.reset();
    } catch (...) {
    }
}

bool AlsaSequencerOutput::CountsAsOutput(const std::string& portName) {
    return portName.find("Midi Through") == std::string::npos;
}

int AlsaSequencerOutput::deviceCount() {
    return static_cast<int>(ports_.size());
}

MidiHandle AlsaSequencerOutput::openDefault() {
    if (out_ == nullptr || ports_.empty()) {
        return 0;
    }
    if (open_) {
        return kOpenHandle;
    }
    try {
        out_->openPort(ports_.front(), kClientName);
        open_ = out_->isPortOpen();
    } catch (...) {
        open_ = false;
    }
    return open_ ? kOpenHandle : 0;
}

void AlsaSequencerOutput::sendShortMessage(MidiHandle handle, std::uint32_t message) {
    if (handle != kOpenHandle || !open_) {
        return;
    }
    const std::optional<midi::ChannelMessage> m = midi::Decode(message & 0xFFFFFF);
    if (!m) {
        return;
    }
    const std::array<unsigned char, 3> bytes{static_cast<unsigned char>(message & 0xFF),
                                             static_cast<unsigned char>(m->data1),
                                             static_cast<unsigned char>(m->data2)};
    const auto length = static_cast<std::size_t>(1 + midi::DataBytes(m->kind));
    try {
        out_->sendMessage(bytes.data(), length);
    } catch (...) {
    }
}

void AlsaSequencerOutput::close(MidiHandle handle) {
    if (handle != kOpenHandle || !open_) {
        return;
    }
    open_ = false;
    try {
        out_->closePort();
    } catch (...) {
    }
}

}  // namespace hamonera

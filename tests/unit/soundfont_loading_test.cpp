// A soundfont that does not load counts as missing: the next one is tried, and where none loads
// the program has no embedded synthesizer (and so shows its no-device message). Each broken
// file is made here; the search list is given to the synthesizer, nothing is written to
// /usr/share.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sound/BackgroundBuiltMidiOutput.h"
#include "sound/DefaultMidiOutput.h"
#include "sound/FluidSynthOutput.h"
#include "sound/SoundFontLoading.h"
#include "sound/SoundFontPaths.h"
#include "support/SoundServer.h"
#include "support/gtest/SoundFontSkip.h"

namespace hamonera {
namespace {

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// The head of a real soundfont file: "RIFF", its size, "sfbk".
std::string SoundFontHead() {
    std::ifstream in(InstalledSystemSoundFonts().front(), std::ios::binary);
    std::string head(12, '\0');
    in.read(head.data(), 12);
    return head;
}

class BrokenSoundFonts : public testing::Test {
protected:
    void SetUp() override {
        HAMONERA_SKIP_WITHOUT_SOUNDFONT();
        ASSERT_TRUE(folder_.ok());
        truncated_ = folder_.path() + "/truncated.sf2";
        empty_ = folder_.path() + "/empty.sf2";
        random_ = folder_.path() + "/random.sf2";
        Write(truncated_, SoundFontHead() + RandomBytes(2000, 1));
        Write(empty_, "");
        Write(random_, RandomBytes(100'000, 2));
        good_ = InstalledSystemSoundFonts().front();
    }

    std::vector<std::string> broken() const { return {truncated_, empty_, random_}; }

    // The offline synthesizer, given the search list: the same load as the live one.
    static std::unique_ptr<FluidSynthOutput> Synth(const std::vector<std::string>& list) {
        FluidSynthOutput::Options options;
        options.mode = FluidSynthOutput::Mode::Offline;
        options.effects = false;
        options.soundFonts = list;
        return std::make_unique<FluidSynthOutput>(options);
    }

    // A private sound server for the live synthesizer, until the test ends.
    bool UseSoundServer() {
        server_ = std::make_unique<test::SoundServer>(folder_.path());
        if (!server_->start()) {
            return false;
        }
        setenv("PULSE_SERVER", server_->address().c_str(), 1);
        return true;
    }
    void TearDown() override {
        if (server_ != nullptr) {
            unsetenv("PULSE_SERVER");
        }
    }

    test::TempFolder folder_;
    std::unique_ptr<test::SoundServer> server_;
    std::string truncated_, empty_, random_, good_;
};

TEST_F(BrokenSoundFonts, EachAloneCountsAsNoSoundFont) {
    for (const std::string& path : broken()) {
        testing::internal::CaptureStderr();
        const auto synth = Synth({path});
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(synth->available()) << path;
        EXPECT_EQ(synth->deviceCount(), 0) << path;
        EXPECT_EQ(synth->openDefault(), 0u) << path;
        EXPECT_EQ(synth->soundFontPath(), "");
        ASSERT_EQ(synth->soundFontLoad().attempts.size(), 1u);
        EXPECT_FALSE(synth->soundFontLoad().attempts[0].problem.empty());
        EXPECT_NE(said.find(path + " not loaded: "), std::string::npos) << said;
        EXPECT_NE(said.find("no soundfont could be loaded"), std::string::npos) << said;
    }
}

TEST_F(BrokenSoundFonts, SayWhyEachFailed) {
    const SoundFontLoad load = Synth(broken())->soundFontLoad();
    ASSERT_EQ(load.attempts.size(), 3u);
    EXPECT_NE(load.attempts[0].problem.find("FluidSynth could not load it"), std::string::npos)
        << "truncated: " << load.attempts[0].problem;
    EXPECT_EQ(load.attempts[1].problem, "empty file");
    EXPECT_EQ(load.attempts[2].problem, "not a soundfont (no RIFF sfbk header)");
    EXPECT_FALSE(load.loaded());
}

TEST_F(BrokenSoundFonts, EachBeforeAGoodOneGivesWayToIt) {
    for (const std::string& path : broken()) {
        testing::internal::CaptureStderr();
        const auto synth = Synth({path, good_});
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(synth->available()) << path;
        EXPECT_EQ(synth->deviceCount(), 1);
        EXPECT_EQ(synth->soundFontPath(), good_);
        EXPECT_NE(said.find(path + " not loaded: "), std::string::npos) << said;
        EXPECT_NE(said.find("using soundfont " + good_), std::string::npos) << said;
    }
    // All three before it, in their order.
    const auto synth = Synth({truncated_, empty_, random_, good_});
    EXPECT_TRUE(synth->available());
    ASSERT_EQ(synth->soundFontLoad().attempts.size(), 4u);
    EXPECT_EQ(synth->soundFontLoad().attempts[3].path, good_);
}

TEST_F(BrokenSoundFonts, AGoodOneFirstLoadsQuietly) {
    testing::internal::CaptureStderr();
    const auto synth = Synth({good_, truncated_});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(synth->available());
    EXPECT_EQ(synth->soundFontLoad().attempts.size(), 1u) << "the next is not even tried";
}

TEST_F(BrokenSoundFonts, TheProgramsOutputCountsNoEmbeddedSynthWhenNoneLoads) {
    if (!UseSoundServer()) {
        GTEST_SKIP() << "no PulseAudio server could be started";
    }
    FluidSynthOutput::Options options;
    options.soundFonts = broken();
    {
        DefaultMidiOutput output(options);
        EXPECT_FALSE(output.hasEmbeddedSynth());
    }
    options.soundFonts = {truncated_, good_};
    {
        DefaultMidiOutput output(options);
        EXPECT_TRUE(output.hasEmbeddedSynth());
        EXPECT_GE(output.deviceCount(), 1);
    }
}

// The count told before the load: only with a sound server stream and a file that looks like a
// soundfont, and then as the count the output has if that file loads.
TEST_F(BrokenSoundFonts, TheCountIsToldBeforeTheLoadOnlyForAFileThatLooksLikeASoundFont) {
    if (!UseSoundServer()) {
        GTEST_SKIP() << "no PulseAudio server could be started";
    }
    struct Case {
        std::vector<std::string> soundFonts;
        bool told;
        bool synth;
    };
    const Case cases[] = {
        {{empty_, random_}, false, false},
        {{truncated_}, true, false},
        {{empty_, good_}, true, true},
    };
    for (const Case& c : cases) {
        FluidSynthOutput::Options options;
        options.soundFonts = c.soundFonts;
        std::vector<int> told;
        testing::internal::CaptureStderr();
        DefaultMidiOutput output(options, [&told](int count) { told.push_back(count); });
        testing::internal::GetCapturedStderr();
        const std::string which = c.soundFonts.back();
        EXPECT_EQ(output.hasEmbeddedSynth(), c.synth) << which;
        const int ports = output.deviceCount() - (c.synth ? 1 : 0);
        EXPECT_EQ(told, c.told ? std::vector<int>{1 + ports} : std::vector<int>{}) << which;
    }
}

// Built as the program builds it, a file whose head looks right tells a count before its load;
// when the load then fails and nothing else can play, whoever was told learns it, and stderr
// says which file failed.
TEST_F(BrokenSoundFonts, OneThatFailsAfterTheCountIsToldAsNoneAfterAll) {
    if (!UseSoundServer()) {
        GTEST_SKIP() << "no PulseAudio server could be started";
    }
    struct Case {
        std::vector<std::string> soundFonts;
        bool synth;
    };
    const Case cases[] = {{{truncated_}, false}, {{truncated_, good_}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundFonts.back());
        testing::internal::CaptureStderr();
        int told = 0;
        bool noneAfterAll = false;
        {
            BackgroundBuiltMidiOutput output(
                [&](const BackgroundBuiltMidiOutput::CountKnown& countKnown) {
                    FluidSynthOutput::Options options;
                    options.soundFonts = c.soundFonts;
                    return std::make_unique<DefaultMidiOutput>(options, [&](int count) {
                        told = count;
                        countKnown(count);
                    });
                },
                BackgroundBuiltMidiOutput::AfterCount::Hold);
            EXPECT_GE(output.deviceCount(), 1);
            output.whenNoneAfterAll([&] { noneAfterAll = true; });
            output.finishBuilding();
            ASSERT_NE(output.output(), nullptr);
            // Without the synth, sequencer ports (where there are any) still play.
            const int ports = told - 1;
            EXPECT_EQ(output.deviceCount(), ports + (c.synth ? 1 : 0));
            EXPECT_EQ(noneAfterAll, !c.synth && ports == 0);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(truncated_ + " not loaded: FluidSynth could not load it"),
                  std::string::npos)
            << said;
    }
}

}  // namespace
}  // namespace hamonera

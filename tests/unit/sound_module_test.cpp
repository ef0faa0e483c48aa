// Loading the sound module: the real one makes an output; anything else gives none, and says why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sound/SoundModule.h"

namespace hamonera {
namespace {

TEST(SoundModule, TheBuiltModuleMakesTheDefaultOutput) {
    // No sound server and, on these machines, no sound card: the output counts nothing but is
    // there, and ignores what it is sent.
    setenv("PULSE_SERVER", "unix:/nonexistent/hamonera-no-sound-server", 1);
    const auto output = LoadDefaultOutputFromModule(HAMONERA_SOUND_MODULE);
    ASSERT_NE(output, nullptr);
    if (!std::filesystem::exists("/dev/snd")) {
        EXPECT_EQ(output->deviceCount(), 0);
        EXPECT_EQ(output->openDefault(), 0u);
    }
    output->sendShortMessage(0, 0x007F3C90);
    output->close(0);
}

TEST(SoundModule, WhatIsNotTheModuleGivesNoOutput) {
    const std::string folder = testing::TempDir();
    const std::string text = folder + "/not-a-module.so";
    std::ofstream(text) << "not a shared object\n";
    for (const std::string& path :
         {folder + "/missing.so", text, folder, std::string("libm.so.6")}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadDefaultOutputFromModule(path), nullptr) << path;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("hamonera:"), std::string::npos)
            << path;
    }
}

}  // namespace
}  // namespace hamonera

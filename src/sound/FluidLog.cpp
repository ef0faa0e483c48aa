/*
 * Sends FluidSynth's errors and warnings to ReportOnce and keeps the latest error text until it is
 * taken.
 */
#include "sound/FluidLog.h"

#include <fluidsynth.h>

#include <mutex>

#include "sound/ReportOnce.h"

namespace hamonera {

namespace {

// One per thread, so a caller never takes the error of a call that failed on another thread.
thread_local std::string lastError;

void LogOnce(int level, const char* message, void*) {
    const std::string text = message != nullptr ? message : "";
    const char* kind = level == FLUID_WARN ? "warning" : (level == FLUID_PANIC ? "panic" : "error");
    if (level != FLUID_WARN) {
        lastError = text;
    }
    ReportOnce(std::string("fluidsynth: ") + kind + ": " + text);
}

}  // namespace

void InstallFluidSynthLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, LogOnce, nullptr);
        fluid_set_log_function(FLUID_ERR, LogOnce, nullptr);
        fluid_set_log_function(FLUID_WARN, LogOnce, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

std::string TakeLastFluidSynthError() {
    std::string text;
    // Swapping with an empty string also clears the error, so it is not given twice.
    text.swap(lastError);
    return text;
}

}  // namespace hamonera

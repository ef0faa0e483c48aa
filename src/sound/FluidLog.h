#pragma once

#include <string>

namespace hamonera {

// FluidSynth reports through a process-wide log. This drops its info and debug chatter and
// passes its errors and warnings to stderr, each distinct text once (ReportOnce). Idempotent.
void InstallFluidSynthLog();

// The last error FluidSynth logged on the calling thread since the last call, or empty: why a
// call that just failed failed, in its own words.
std::string TakeLastFluidSynthError();

}  // namespace hamonera

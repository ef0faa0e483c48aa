#pragma once

#include <thread>

namespace hamonera {

// Reads the system's font configuration and font caches on a thread of its own, so that this
// work, which the first text the window measures would otherwise wait for, runs beside the
// application's start. Start it first thing; finish() (or the destructor) waits for it.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();

    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    void finish();

private:
    std::thread reader_;
};

}  // namespace hamonera

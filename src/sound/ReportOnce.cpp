#include "sound/ReportOnce.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace hamonera {

bool ReportOnce(const std::string& line) {
    // Never destroyed: audio threads may still report while the program exits.
    static std::mutex* const lock = new std::mutex;
    static std::set<std::string>* const seen = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    if (!seen->insert(line).second) {
        return false;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    return true;
}

}  // namespace hamonera

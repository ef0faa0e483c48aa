#pragma once

#include <string>

namespace hamonera {

// Writes the line to stderr unless the same text was written before: an output that fails the
// same way again (a missing sound server, a port that went away) does not repeat itself. Safe
// from any thread. Gives whether it was written.
bool ReportOnce(const std::string& line);

}  // namespace hamonera

#pragma once

// Whether the programs a test drives are installed, and the skip when they are not: a test that
// cannot run here says what is missing and exits with kSkipped, which CTest counts as skipped.

#include <string>
#include <vector>

namespace hamonera::test {

inline constexpr int kSkipped = 77;

// The programs the end-to-end rig runs (sound server, recorder, display, mouse) that cannot be
// found on PATH.
std::vector<std::string> MissingTools();

// Says which programs are missing, when some are; true then.
bool SkipWhenMissing(const std::vector<std::string>& missing);

}  // namespace hamonera::test

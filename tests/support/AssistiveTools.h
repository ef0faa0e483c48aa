#pragma once

// The assistive programs the accessibility tests drive, found where the distribution installs
// them.

#include <string>
#include <vector>

namespace hamonera::test {

// A python3 that has pyatspi: the system's own first (a python from elsewhere on PATH may not see
// the distribution's modules); empty when none has.
std::string PythonWithPyatspi();

// The accessibility bus's launcher (at-spi2-core), or empty.
std::string AccessibilityBusLauncher();

// What the tests that read the program through the accessibility bus need and cannot find: the
// end-to-end rig's programs, dbus-daemon, the accessibility bus and `python` (empty when no
// python3 has pyatspi).
std::vector<std::string> MissingForAccessibility(const std::string& python);

// The whole of a text file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& file);

}  // namespace hamonera::test

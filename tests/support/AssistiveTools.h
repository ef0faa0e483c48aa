#pragma once

// The assistive programs the accessibility tests drive, found where the distribution installs
// them.

#include <string>

namespace hamonera::test {

// A python3 that has pyatspi: the system's own first (a python from elsewhere on PATH may not see
// the distribution's modules); empty when none has.
std::string PythonWithPyatspi();

// The accessibility bus's launcher (at-spi2-core), or empty.
std::string AccessibilityBusLauncher();

// The whole of a text file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& file);

}  // namespace hamonera::test

/*
 * Finds the assistive programs by trying them out, and turns each one that cannot be found into a
 * name a test can print.
 */
#include "support/AssistiveTools.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "support/Processes.h"
#include "support/ToolCheck.h"

namespace hamonera::test {

std::string PythonWithPyatspi() {
    for (const std::string python : {"/usr/bin/python3", "python3"}) {
        // Importing the module is the test itself: a python without pyatspi exits with an error,
        // and one that outlasts the 20 seconds gives -1, so the loop goes on to the next.
        if (RunCommand({python, "-c", "import pyatspi"}, {}, std::chrono::seconds(20)).exitCode ==
            0) {
            return python;
        }
    }
    return {};
}

std::string AccessibilityBusLauncher() {
    for (const char* path :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

std::vector<std::string> MissingForAccessibility(const std::string& python) {
    std::vector<std::string> missing = MissingTools();
    if (RunCommand({"dbus-daemon", "--version"}, {}).exitCode != 0) {
        missing.emplace_back("dbus-daemon");
    }
    if (AccessibilityBusLauncher().empty()) {
        missing.emplace_back("at-spi-bus-launcher (at-spi2-core)");
    }
    if (python.empty()) {
        missing.emplace_back("python3 with pyatspi (python3-pyatspi)");
    }
    return missing;
}

std::string ReadWholeFile(const std::string& file) {
    std::ifstream in(file);
    // A stream that did not open is at its end at once, which gives the empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace hamonera::test

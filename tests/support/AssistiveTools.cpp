#include "support/AssistiveTools.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "support/Processes.h"

namespace hamonera::test {

std::string PythonWithPyatspi() {
    for (const std::string python : {"/usr/bin/python3", "python3"}) {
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

std::string ReadWholeFile(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace hamonera::test

#include "app/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace hamonera {

// Fontconfig keeps the configuration it loads as its process-wide default, which Qt's
// font database then takes up instead of loading it again.
FontWarmUp::FontWarmUp() : reader_([] { FcInit(); }) {}

FontWarmUp::~FontWarmUp() {
    finish();
}

void FontWarmUp::finish() {
    if (reader_.joinable()) {
        reader_.join();
    }
}

}  // namespace hamonera

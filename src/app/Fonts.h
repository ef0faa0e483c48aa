#pragma once

namespace hamonera {

// The window asks for the Japanese system fonts it was designed with; these resolve them to
// their metric-compatible twins (IPA P Gothic and P Mincho), else to Noto Sans CJK JP.
void InstallFontSubstitutes();

}  // namespace hamonera

/*
 * Looks up rhythm patterns and note names in the constant tables, with an empty result for a value
 * they lack.
 */
#include "model/RhythmPatterns.h"

namespace hamonera {

const RhythmPattern* RhythmPatternOf(std::int16_t code) {
    if (code < 0 || code >= kRhythmPatternCount) {
        return nullptr;
    }
    return &kRhythmPatterns[static_cast<std::size_t>(code)];
}

std::span<const std::int16_t> RhythmDurations(std::int16_t code) {
    const RhythmPattern* pattern = RhythmPatternOf(code);
    // The span points into the constant table, so it stays valid after the call.
    return pattern != nullptr ? pattern->durations() : std::span<const std::int16_t>();
}

const char* NoteValueWords(std::int16_t ms) {
    for (const NoteValue& value : kNoteValues) {
        if (value.ms == ms) {
            return value.words;
        }
    }
    return "";
}

}  // namespace hamonera

// Feeds arbitrary bytes to the pattern text reader. Whatever it reads must lie within every field's range and
// survive its own text form unchanged.
#include "engine/PatternText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace bexil;

    juce::String text;
    const auto* chars = reinterpret_cast<const char*> (data);
    if (juce::CharPointer_UTF8::isValidString (chars, (int) size) && std::find (data, data + size, 0) == data + size)
    {
        text = juce::String::fromUTF8 (chars, (int) size);
    }
    else
    {
        // Not text: take each byte as one character so that high bytes still arrive as non-ASCII characters.
        std::vector<juce::juce_wchar> wide;
        for (size_t i = 0; i < size; ++i)
            if (data[i] != 0)
                wide.push_back (data[i]);
        wide.push_back (0);
        text = juce::String (juce::CharPointer_UTF32 (wide.data()));
    }

    const auto pattern = patternFromText (text);

    bool inRange = pattern.length >= 1 && pattern.length <= maxSteps && pattern.stepSize >= 0
                   && pattern.stepSize <= maxStepSize && pattern.swing >= minSwing && pattern.swing <= maxSwing;
    for (const auto& row : pattern.steps)
        for (const auto& s : row)
            inRange = inRange && s.velocity <= 127 && s.repeat <= 4 && s.probability <= 100 && s.condition <= 2
                      && s.tuneOffset >= -12 && s.tuneOffset <= 12 && s.decayOffset >= -50 && s.decayOffset <= 50;
    if (! inRange || patternFromText (patternToText (pattern)) != pattern)
        __builtin_trap();

    return 0;
}

// Feeds arbitrary bytes to the kit and beat file readers, the way readXmlFile hands them a file's contents. Neither
// may crash, hang or grow without bound, and whatever they accept must be in range.

#include "engine/FactorySampleTable.h"
#include "state/BeatFile.h"
#include "state/KitFile.h"
#include "state/SafeXml.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void require (bool condition)
{
    if (!condition)
        std::abort();
}

void checkKit (const bexil::KitFileContents& contents)
{
    require (std::isfinite (contents.kit.comp));
    for (size_t i = 0; i < contents.kit.pads.size(); ++i)
    {
        const auto& p = contents.kit.pads[i];
        for (float v :
             {p.tune, p.decay, p.tone, p.snap, p.stune, p.sdecay, p.blend, p.level, p.pan, p.drive, p.grit, p.sweep})
            require (std::isfinite (v));
        require (p.smp >= -1 && p.smp <= bexil::userSampleChoice);
        require ((p.smp == bexil::userSampleChoice) == (contents.userFiles[i] != juce::File()));
    }
}

void checkBeat (const bexil::Pattern& pattern)
{
    require (pattern.length >= 1 && pattern.length <= bexil::maxSteps);
    require (pattern.stepSize >= 0 && pattern.stepSize <= 3);
    require (pattern.swing >= 50 && pattern.swing <= 75);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if ((juce::int64) size > bexil::maxXmlFileBytes)
        return 0;

    const auto xml = bexil::parseXmlText (bexil::textFromFileBytes (data, size));
    if (xml == nullptr)
        return 0;

    if (const auto kit = bexil::kitFromXml (*xml, "Fuzz"))
        checkKit (*kit);
    if (const auto beat = bexil::beatFromXml (*xml, "Fuzz"))
        checkBeat (*beat);
    return 0;
}

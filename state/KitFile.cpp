#include "state/KitFile.h"

#include "engine/BexilProcessor.h"
#include "engine/FactorySampleTable.h"
#include "state/SafeXml.h"
#include "state/UserFolder.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace bexil
{

namespace
{
constexpr int kitFileVersion = 2;

/** The C library's atoi, but saturating where atoi's overflow is undefined. */
int atoiAttribute (const juce::XmlElement& xml, const char* name, int fallback)
{
    if (!xml.hasAttribute (name))
        return fallback;

    auto text = xml.getStringAttribute (name).getCharPointer();
    while (text.isWhitespace())
        ++text;

    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;

    juce::int64 value = 0;
    for (auto c = *text; c >= '0' && c <= '9'; c = *++text)
        value = std::min (value * 10 + (c - '0'), (juce::int64) INT_MAX + 1);

    value = negative ? -value : value;
    return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, value);
}

/** A number that ends up in a float parameter: one a float cannot hold (nan, inf, or beyond its range) counts as
    unreadable and gives the fallback. */
float floatAttribute (const juce::XmlElement& xml, const char* name, float fallback)
{
    if (!xml.hasAttribute (name))
        return fallback;

    const double value = readNumberText (xml.getStringAttribute (name));
    return std::isfinite (value) && std::abs (value) <= FLT_MAX ? (float) value : fallback;
}

/** Index of the factory row with exactly this display name, -1 when none has it. */
int factoryRowNamed (const juce::String& displayName)
{
    const std::string_view name (displayName.toRawUTF8());
    for (int i = 0; i < numFactorySamples; ++i)
        if (factorySamples[(size_t) i].displayName == name)
            return i;
    return -1;
}

/** The user sample a file asks for, when it is something we may open: anything else reads as a missing sample. */
juce::File usableUserFile (const juce::String& path)
{
    // Relative paths would resolve against whatever the host's working folder is; "~" against a home that may
    // differ from the one that wrote the kit.
    if (!juce::File::isAbsolutePath (path) || path.startsWithChar ('~'))
        return {};

    const juce::File file (path);
    return isRegularFile (file) ? file : juce::File();
}
} // namespace

std::unique_ptr<juce::XmlElement> kitToXml (const KitDef& kit, const std::array<SampleRef, numPads>& userSamples)
{
    auto xml = std::make_unique<juce::XmlElement> ("BEXILKIT");
    xml->setAttribute ("name", kit.name);
    xml->setAttribute ("version", kitFileVersion);
    // Floats are written widened to double in JUCE's double form, exactly as setAttribute prints a double.
    xml->setAttribute ("comp", (double) kit.comp);

    for (int i = 0; i < numPads; ++i)
    {
        const auto& p = kit.pads[(size_t) i];
        auto* pad = xml->createNewChildElement ("PAD");
        pad->setAttribute ("i", i);
        pad->setAttribute ("src", p.src);
        pad->setAttribute ("tune", (double) p.tune);
        pad->setAttribute ("decay", (double) p.decay);
        pad->setAttribute ("tone", (double) p.tone);
        pad->setAttribute ("snap", (double) p.snap);

        if (p.smp < numFactorySamples)
        {
            // No factory row (a kit left on the category default) is written as a name that matches none.
            const auto row = p.smp >= 0 ? factorySamples[(size_t) p.smp].displayName : std::string_view();
            pad->setAttribute ("smp", juce::String (row.data(), row.size()));
        }
        else
        {
            if (const auto& user = userSamples[(size_t) i])
            {
                pad->setAttribute ("userPath", user->path);
                pad->setAttribute ("userName", user->name);
            }
            pad->setAttribute ("smp", "user");
        }

        pad->setAttribute ("stune", (double) p.stune);
        pad->setAttribute ("sdecay", (double) p.sdecay);
        pad->setAttribute ("rev", p.rev ? "1" : "0");
        pad->setAttribute ("blend", (double) p.blend);
        pad->setAttribute ("level", (double) p.level);
        pad->setAttribute ("pan", (double) p.pan);
        pad->setAttribute ("drive", (double) p.drive);
        pad->setAttribute ("grit", (double) p.grit);
        pad->setAttribute ("model", p.model);
        pad->setAttribute ("sweep", (double) p.sweep);
    }

    return xml;
}

std::optional<KitFileContents> kitFromXml (const juce::XmlElement& xml, const juce::String& fileStem)
{
    // Tag names are compared exactly: JUCE's hasTagName ignores case.
    if (xml.getTagName() != "BEXILKIT")
        return std::nullopt;

    KitFileContents contents;
    auto& kit = contents.kit;
    kit.name = documentName (xml, fileStem);
    kit.comp = floatAttribute (xml, "comp", 0.2f);
    const int version = atoiAttribute (xml, "version", 1);

    for (const auto* element : xml.getChildIterator())
    {
        if (element->getTagName() != "PAD" || !element->hasAttribute ("i"))
            continue;

        const int i = atoiAttribute (*element, "i", -1);
        if (i < 0 || i >= numPads)
            continue;

        auto& p = kit.pads[(size_t) i];

        // Older kits stored a Layer pad's sample tune as an absolute pitch; it now adds to the pad's tune.
        if (version < 2 && element->hasAttribute ("src") && atoiAttribute (*element, "src", 0) == sourceLayer)
            p.stune -= floatAttribute (*element, "tune", 0.0f);

        p.src = atoiAttribute (*element, "src", 0);
        p.tune = floatAttribute (*element, "tune", 0.0f);
        p.decay = floatAttribute (*element, "decay", 0.5f);
        p.tone = floatAttribute (*element, "tone", 0.5f);
        p.snap = floatAttribute (*element, "snap", 0.5f);

        const auto sampleName = element->getStringAttribute ("smp");
        contents.userFiles[(size_t) i] = juce::File();
        if (sampleName != "user")
        {
            p.smp = factoryRowNamed (sampleName);
        }
        else
        {
            contents.userFiles[(size_t) i] = usableUserFile (element->getStringAttribute ("userPath"));
            p.smp = contents.userFiles[(size_t) i] != juce::File() ? userSampleChoice : -1;
        }

        p.stune += floatAttribute (*element, "stune", 0.0f);
        // Two huge but finite values can still add up to infinity.
        if (!std::isfinite (p.stune))
            p.stune = 0.0f;

        p.sdecay = floatAttribute (*element, "sdecay", 1.0f);
        p.rev = element->getBoolAttribute ("rev", false);
        p.blend = floatAttribute (*element, "blend", 0.5f);
        p.level = floatAttribute (*element, "level", 0.0f);
        p.pan = floatAttribute (*element, "pan", 0.0f);
        p.drive = floatAttribute (*element, "drive", 0.0f);
        p.grit = floatAttribute (*element, "grit", 0.0f);
        p.model = atoiAttribute (*element, "model", 0);
        p.sweep = floatAttribute (*element, "sweep", 0.5f);
    }

    return contents;
}

SaveOutcome BexilProcessor::saveKitFile (const juce::String& name)
{
    const auto kit = captureKit (*this, name);

    std::array<SampleRef, numPads> users;
    for (int pad = 0; pad < numPads; ++pad)
        if (kit.pads[(size_t) pad].smp >= userSampleChoice)
            users[(size_t) pad] = getUserSample (pad);

    const auto outcome = saveUserDocument (*kitToXml (kit, users), name, "Kits", ".bexilkit");
    if (outcome == SaveOutcome::saved)
        setKitName (name);
    return outcome;
}

bool BexilProcessor::loadKitFile (const juce::File& file)
{
    const auto xml = readXmlFile (file);
    if (xml == nullptr)
        return false;

    auto contents = kitFromXml (*xml, file.getFileNameWithoutExtension());
    if (!contents)
        return false;

    // One load per pad, whatever the file repeats: a file listing a long sample thousands of times must not decode
    // it thousands of times, nor keep every copy alive.
    for (int pad = 0; pad < numPads; ++pad)
        if (const auto& userFile = contents->userFiles[(size_t) pad]; userFile != juce::File())
            contents->kit.pads[(size_t) pad].smp = loadUserSampleFile (pad, userFile, nullptr) ? userSampleChoice : -1;

    applyKit (*this, contents->kit);
    return true;
}

} // namespace bexil

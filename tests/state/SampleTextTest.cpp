#include "state/SampleText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bexil
{
namespace
{

/** The 16-bit little-endian bytes the text is meant to carry, encoded by JUCE itself. */
juce::String juceEncoding (const std::vector<int16_t>& values)
{
    juce::MemoryBlock block;
    for (auto v : values)
    {
        const auto u = (uint16_t) v;
        const char bytes[2] = { (char) (u & 0xff), (char) (u >> 8) };
        block.append (bytes, 2);
    }
    return block.toBase64Encoding();
}

TEST (SampleText, WritesJuceBase64OfRoundedClampedPcm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        std::vector<int16_t> pcm;
    };
    const Case cases[] = {
        { "empty", {}, {} },
        { "one sample, two bytes, three characters", { 0.5f }, { 16384 } },
        { "full scale and rounding to nearest", { 1.0f, -1.0f, 0.25f / 32767.0f, 0.75f / 32767.0f, -0.75f / 32767.0f },
          { 32767, -32767, 0, 1, -1 } },
        { "beyond full scale clamps", { 2.0f, -2.0f, 1.0e30f, -1.0e30f }, { 32767, -32768, 32767, -32768 } },
        { "not a number is silence", { nan, 0.5f, nan }, { 0, 16384, 0 } },
        { "byte count whose bits end mid character",
          { 0.1f, -0.2f, 0.3f, -0.4f, 0.5f },
          { 3277, -6553, 9830, -13107, 16384 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (samplesToPcmText (c.samples), juceEncoding (c.pcm)) << c.what;

        const auto back = samplesFromPcmText (samplesToPcmText (c.samples));
        ASSERT_TRUE (back.has_value()) << c.what;
        ASSERT_EQ (back->size(), c.pcm.size()) << c.what;
        for (size_t i = 0; i < c.pcm.size(); ++i)
            EXPECT_EQ ((*back)[i], (float) c.pcm[i] / 32767.0f) << c.what << " sample " << i;
    }
}

TEST (SampleText, EveryValueSurvivesATripThroughJuce)
{
    std::vector<int16_t> all;
    for (int v = -32768; v <= 32767; ++v)
        all.push_back ((int16_t) v);

    const auto back = samplesFromPcmText (juceEncoding (all));
    ASSERT_TRUE (back.has_value());
    ASSERT_EQ (back->size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ ((*back)[i], (float) all[i] / 32767.0f) << all[i];

    // ... and through our writer: a decoded value written again gives the same 16 bits.
    EXPECT_EQ (samplesToPcmText (*back), juceEncoding (all));
}

TEST (SampleText, ReadsWhatJuceReadsOfIrregularText)
{
    // Texts JUCE's own reader handles without harm: the results must agree.
    const char* texts[] = {
        "0.",                  // empty
        "4.AAAAAA",            // more characters than needed
        "4.AA AA\nAA",         // characters outside the range are skipped
        "4.A,A-A/AA",          // in range but not in the alphabet: zero bits that take a place
        "  5.zzzzzzzzz",       // blanks before the count, odd byte count
        "17.ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        "3abc.ABCD",           // the count ends at the first non-digit
        "-0.",
        "4.AAA\xc3\xa9" "AAA", // a character outside ASCII is skipped
    };
    for (auto* text : texts)
    {
        const auto s = juce::String::fromUTF8 (text);
        juce::MemoryBlock block;
        ASSERT_TRUE (block.fromBase64Encoding (s)) << text;

        const auto back = samplesFromPcmText (s);
        ASSERT_TRUE (back.has_value()) << text;
        ASSERT_EQ (back->size(), block.getSize() / 2) << text;
        const auto* bytes = static_cast<const uint8_t*> (block.getData());
        for (size_t i = 0; i < back->size(); ++i)
            EXPECT_EQ ((*back)[i], (float) (int16_t) (uint16_t) (bytes[2 * i] | (bytes[2 * i + 1] << 8)) / 32767.0f)
                << text;
    }
}

TEST (SampleText, RefusesCountsItCannotTrustBeforeAllocating)
{
    struct Case
    {
        const char* text;
        std::size_t maxBytes;
    };
    const Case cases[] = {
        { "AAAA", maxStoredPcmBytes },                      // no "."
        { "", maxStoredPcmBytes },
        { "-1.", maxStoredPcmBytes },                       // JUCE would try to allocate SIZE_MAX bytes
        { "-2.AAAA", maxStoredPcmBytes },
        { "2000000000.", maxStoredPcmBytes },               // ... or 2 GB
        { "99999999999999999999999999.AAAA", maxStoredPcmBytes },
        { "4.AAAAA", maxStoredPcmBytes },                   // 5 characters carry 3 bytes, not 4
        { "100.AAAA", maxStoredPcmBytes },
        { "8.AAAAAAAAAAA", 6 },                             // above the given cap
    };
    for (const auto& c : cases)
        EXPECT_FALSE (samplesFromPcmText (c.text, c.maxBytes).has_value()) << c.text;

    // The cap itself is 10 seconds at 768 kHz, and a count exactly at it is read.
    EXPECT_EQ (maxStoredPcmBytes, 15360000u);
    const std::vector<float> longest (maxStoredPcmBytes / 2, 0.25f);
    const auto back = samplesFromPcmText (samplesToPcmText (longest));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->size(), longest.size());
    std::vector<float> oneMore (longest.size() + 1, 0.25f);
    EXPECT_FALSE (samplesFromPcmText (samplesToPcmText (oneMore)).has_value());
}

TEST (SampleText, StorableRates)
{
    const std::pair<double, bool> cases[] = {
        { 44100.0, true },
        { 1000.0, true },
        { 768000.0, true },
        { 22050.5, true },
        { 999.999, false },
        { 768000.001, false },
        { 0.0, false },
        { -44100.0, false },
        { std::numeric_limits<double>::quiet_NaN(), false },
        { std::numeric_limits<double>::infinity(), false },
    };
    for (auto [rate, ok] : cases)
        EXPECT_EQ (isStorableSampleRate (rate), ok) << rate;
}

} // namespace
} // namespace bexil

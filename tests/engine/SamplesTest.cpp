/*
 * Checks the embedded factory drum samples end to end. Each row of the factory table names a
 * resource whose raw bytes must form a WAV with a canonical 44-byte header. The shared decoded
 * copy of that row must agree with both the table and those bytes. Further tests cover resource
 * lookup by name, sample lookup by display name, each pad's default row, and that processors share
 * one decoded set.
 */
#include "engine/BexilProcessor.h"
#include "engine/EmbeddedResources.h"
#include "engine/FactorySampleTable.h"
#include "engine/Samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace bexil::test
{
namespace
{

// Reads four bytes as a little-endian unsigned integer, the byte order of every RIFF header field
// checked below.
uint32_t le32 (const unsigned char* p)
{
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}

// Reads two little-endian bytes, widened to 32 bits so the result compares against the same
// unsigned literals as le32.
uint32_t le16 (const unsigned char* p)
{
    return (uint32_t) p[0] | (uint32_t) p[1] << 8;
}

// Returns the largest absolute sample value in the range, or 0 when the range is empty.
float peakOf (const float* data, size_t count)
{
    float peak = 0.0f;
    for (size_t i = 0; i < count; ++i)
        peak = std::max (peak, std::abs (data[i]));
    return peak;
}

float decibels (float gain)
{
    // The floor of 1e-9 turns silence into -180 dB instead of the minus infinity that log10 (0)
    // would give, so the tail check still compares a finite number.
    return 20.0f * std::log10 (std::max (gain, 1.0e-9f));
}

// The parameter is a row index into factorySamples, with one test instance per row.
class FactoryRow : public ::testing::TestWithParam<int>
{
};

// Every embedded file has exactly the layout the decoder and the state code expect, and decodes into a usable
// one-shot: loud enough, not clipped, and silent at its end so it never stops with a click.
TEST_P (FactoryRow, EmbeddedFileIsACleanOneShot)
{
    const int index = GetParam();
    const auto& row = factorySamples[(size_t) index];
    const std::string name (row.resourceName);

    // Starts at -1 so that a lookup which leaves the size untouched cannot pass the checks.
    int size = -1;
    const auto* bytes = reinterpret_cast<const unsigned char*> (findEmbeddedResource (name.c_str(), size));
    ASSERT_NE (bytes, nullptr) << name;
    // A file no larger than the 44-byte header would carry no audio at all.
    ASSERT_GT (size, 44) << name;

    EXPECT_EQ (std::memcmp (bytes, "RIFF", 4), 0);
    // The RIFF size counts everything after its own 8-byte tag and length field.
    EXPECT_EQ (le32 (bytes + 4), (uint32_t) size - 8);
    EXPECT_EQ (std::memcmp (bytes + 8, "WAVE", 4), 0);
    EXPECT_EQ (std::memcmp (bytes + 12, "fmt ", 4), 0);
    EXPECT_EQ (le32 (bytes + 16), 16u);    // plain PCM fmt chunk
    EXPECT_EQ (le16 (bytes + 20), 1u);     // PCM
    EXPECT_EQ (le16 (bytes + 22), 1u);     // mono
    EXPECT_EQ (le32 (bytes + 24), 44100u); // rate
    // 44100 frames a second times 2 bytes per mono 16-bit frame gives 88200.
    EXPECT_EQ (le32 (bytes + 28), 88200u); // bytes per second
    EXPECT_EQ (le16 (bytes + 32), 2u);     // block align
    EXPECT_EQ (le16 (bytes + 34), 16u);    // bits
    EXPECT_EQ (std::memcmp (bytes + 36, "data", 4), 0);
    EXPECT_EQ (le32 (bytes + 40), (uint32_t) size - 44) << "the data chunk must be the last and only other chunk";

    const auto& sample = sharedFactorySamples()[(size_t) index];
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->name, juce::String (row.displayName.data(), row.displayName.size()));
    EXPECT_TRUE (sample->path.isEmpty());
    EXPECT_EQ (sample->sampleRate, 44100.0);
    ASSERT_GT (sample->samples.size(), 16u) << "silence stands in only for a missing resource";
    // Each 16-bit mono sample takes two bytes, so a 1000-byte data chunk must decode to 500
    // samples.
    EXPECT_EQ (sample->samples.size(), (size_t) (size - 44) / 2);

    const float peak = decibels (peakOf (sample->samples.data(), sample->samples.size()));
    EXPECT_GE (peak, -3.0f) << name;
    // Together with the check above, the peak must lie between -3 dB and 0 dB: loud, but never
    // past full scale.
    EXPECT_LE (peak, 0.0f) << name;

    const size_t tail = 441; // the last 10 ms
    EXPECT_LT (decibels (peakOf (sample->samples.data() + sample->samples.size() - tail, tail)), -50.0f) << name;
    EXPECT_EQ (sample->samples.back(), 0.0f) << name;
}

// Runs the row test for indices 0 to numFactorySamples - 1 and names each instance after its
// resource, so a failure shows which file broke.
INSTANTIATE_TEST_SUITE_P (AllRows, FactoryRow, ::testing::Range (0, numFactorySamples),
                          [] (const auto& row)
                          { return std::string (factorySamples[(size_t) row.param].resourceName); });

// Every refused lookup must also reset the size to 0. Even a plain file name with a dot is
// refused.
TEST (FactorySamples, LookupRefusesNamesThatAreNotResources)
{
    int size = -1;
    EXPECT_EQ (findEmbeddedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (findEmbeddedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (findEmbeddedResource ("kick_studio.wav", size), nullptr);
    EXPECT_EQ (size, 0);

    // Same 31-hash as "kick_studio_wav" ('k' * 31 + 'i' == 'l' * 31 + 'J'): the hash alone must not decide.
    ASSERT_EQ (embeddedResourceHash ("lJck_studio_wav"), embeddedResourceHash ("kick_studio_wav"));
    EXPECT_EQ (findEmbeddedResource ("lJck_studio_wav", size), nullptr);
    EXPECT_EQ (size, 0);
}

// Matching is exact, so a different case or a trailing space finds nothing. Every miss returns 0,
// the same index as the first row.
TEST (FactorySamples, FindByExactDisplayName)
{
    const struct
    {
        const char* name;
        int index;
    } cases[] = {
        {"Studio Kick", 0},  {"Crash", 39}, {"Thump Kick", 54}, {"Crunch Tamb", 51}, {"crash", 0}, {"Crash ", 0},
        {"No Such Drum", 0}, {"", 0},       {"User sample", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (findFactorySample (c.name), c.index) << c.name;
}

// Pads outside 0 to numPads - 1 are clamped: -4 gets pad 0's row and 99 gets the last pad's row.
TEST (FactorySamples, DefaultPerPadIsTheFirstRowOfItsCategory)
{
    const int expected[numPads] = {0, 6, 12, 15, 19, 23, 27, 28, 29, 39, 43, 46};
    for (int pad = 0; pad < numPads; ++pad)
        EXPECT_EQ (defaultFactorySample (pad), expected[pad]) << pad;
    EXPECT_EQ (defaultFactorySample (-4), 0);
    EXPECT_EQ (defaultFactorySample (99), 46);
}

// Two processors built in turn must hold the same pointer for each row, so the decoded data is
// shared rather than kept per instance.
TEST (FactorySamples, EveryProcessorSharesOneDecodedSet)
{
    BexilProcessor first (HostKind::plugin);
    BexilProcessor second (HostKind::plugin);
    ASSERT_EQ (first.factorySampleData.size(), (size_t) numFactorySamples);
    ASSERT_EQ (second.factorySampleData.size(), (size_t) numFactorySamples);
    for (int i = 0; i < numFactorySamples; ++i)
        EXPECT_EQ (first.factorySampleData[(size_t) i].get(), second.factorySampleData[(size_t) i].get()) << i;

    // The shared copy is what a fresh decode gives.
    const auto fresh = decodeFactorySample (13);
    EXPECT_EQ (fresh->samples, first.factorySampleData[13]->samples);
}

} // namespace
} // namespace bexil::test

#include "state/SampleText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace bexil
{
namespace
{

constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// JUCE's reader looks at characters '+' (43) .. 'z' (122): those in the alphabet carry their index, the few others
// in that range carry 0 bits but still take a place; everything outside the range is skipped.
constexpr int firstCodedChar = 43;
constexpr int numCodedChars = 80;

constexpr std::array<uint8_t, numCodedChars> makeDecodingTable()
{
    std::array<uint8_t, numCodedChars> table {};
    for (int i = 0; i < 64; ++i)
        table[(size_t) (alphabet[i] - firstCodedChar)] = (uint8_t) i;
    return table;
}

constexpr auto decodingTable = makeDecodingTable();

bool isCodedChar (unsigned char c) noexcept { return c >= firstCodedChar && c < firstCodedChar + numCodedChars; }

bool isBlank (unsigned char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

int16_t toPcm (float sample) noexcept
{
    auto v = (double) sample * 32767.0;
    if (std::isnan (v))
        return 0;
    v = std::clamp (v, -32768.0, 32767.0);
    return (int16_t) std::lround (v);
}

/** The byte count in front of the ".": blanks, an optional "-", digits up to the first other character (none read as
    0). Nothing when it is negative or above the limit. */
std::optional<std::size_t> readByteCount (const char* text, const char* end, std::size_t limit)
{
    while (text < end && isBlank ((unsigned char) *text))
        ++text;
    const bool negative = text < end && *text == '-';
    if (negative)
        ++text;

    std::size_t count = 0;
    for (; text < end && *text >= '0' && *text <= '9'; ++text)
    {
        count = count * 10 + (std::size_t) (*text - '0');
        if (count > limit)
            return std::nullopt;
    }
    if (negative && count != 0)
        return std::nullopt;
    return count;
}

} // namespace

bool isStorableSampleRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= minStoredSampleRate && rate <= maxStoredSampleRate;
}

juce::String samplesToPcmText (const std::vector<float>& samples)
{
    const std::size_t numBytes = samples.size() * 2;
    const std::size_t numChars = (numBytes * 8 + 5) / 6;

    std::string text = std::to_string (numBytes);
    text.reserve (text.size() + 1 + numChars);
    text += '.';

    uint32_t bits = 0;
    int numBits = 0;
    auto pushByte = [&] (uint8_t byte)
    {
        bits |= (uint32_t) byte << numBits;
        numBits += 8;
        while (numBits >= 6)
        {
            text += alphabet[bits & 63u];
            bits >>= 6;
            numBits -= 6;
        }
    };

    for (const auto sample : samples)
    {
        const auto v = (uint16_t) toPcm (sample);
        pushByte ((uint8_t) (v & 0xff));
        pushByte ((uint8_t) (v >> 8));
    }
    if (numBits > 0)
        text += alphabet[bits & 63u];

    return juce::String (text.data(), text.size());
}

std::optional<std::vector<float>> samplesFromPcmText (const juce::String& text, std::size_t maxBytes)
{
    // Every character that matters is ASCII, and every byte of a longer UTF-8 sequence lies outside the coded range,
    // so the bytes can be read directly.
    const char* const start = text.toRawUTF8();
    const char* const end = start + text.getNumBytesAsUTF8();
    const char* dot = start;
    while (dot < end && *dot != '.')
        ++dot;
    if (dot == end)
        return std::nullopt;

    const auto count = readByteCount (start, dot, maxBytes);
    if (! count.has_value())
        return std::nullopt;

    std::size_t codedChars = 0;
    for (const char* p = dot + 1; p < end; ++p)
        if (isCodedChar ((unsigned char) *p))
            ++codedChars;
    if (*count > codedChars * 6 / 8)
        return std::nullopt;

    std::vector<float> samples;
    samples.reserve (*count / 2);

    uint32_t bits = 0;
    int numBits = 0;
    std::size_t bytesRead = 0;
    uint8_t lowByte = 0;
    for (const char* p = dot + 1; p < end && bytesRead < *count; ++p)
    {
        const auto c = (unsigned char) *p;
        if (! isCodedChar (c))
            continue;
        bits |= (uint32_t) decodingTable[(size_t) c - firstCodedChar] << numBits;
        numBits += 6;
        while (numBits >= 8 && bytesRead < *count)
        {
            const auto byte = (uint8_t) (bits & 0xff);
            bits >>= 8;
            numBits -= 8;
            if ((bytesRead & 1) == 0)
                lowByte = byte;
            else
                samples.push_back ((float) (int16_t) (uint16_t) (lowByte | (byte << 8)) / 32767.0f);
            ++bytesRead;
        }
    }
    return samples;
}

} // namespace bexil

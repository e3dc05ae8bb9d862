#include "engine/PatternText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace bexil
{

namespace
{

bool isBlank (char c) noexcept { return c == ' ' || c == '\t'; }

bool isSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

/** Reads a number the way atoi does (leading white space, an optional sign, digits up to the first other character;
    no digits give 0), but saturates at the int32 bounds instead of overflowing. */
int32_t readNumber (std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && isSpace (text[i]))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    constexpr int64_t limit = int64_t (std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min (value * 10 + (text[i] - '0'), limit);

    value = negative ? -value : value;
    return (int32_t) std::clamp<int64_t> (value, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max());
}

/** Calls f for each piece of text between separators; neighbouring separators give empty pieces, and an empty text
    gives none. */
template <typename Fn>
void forEachPiece (std::string_view text, char separator, Fn&& f)
{
    if (text.empty())
        return;

    for (;;)
    {
        const auto end = text.find (separator);
        f (text.substr (0, end));
        if (end == std::string_view::npos)
            return;
        text.remove_prefix (end + 1);
    }
}

void readHeader (std::string_view header, Pattern& pattern)
{
    size_t i = 0;
    while (i < header.size())
    {
        while (i < header.size() && isBlank (header[i]))
            ++i;
        const auto start = i;
        while (i < header.size() && ! isBlank (header[i]))
            ++i;
        if (i == start)
            continue;

        const auto word = header.substr (start, i - start);
        const auto value = readNumber (word.substr (1));
        switch (word[0])
        {
            case 'L': pattern.length = std::clamp (value, 1, maxSteps); break;
            case 'S': pattern.stepSize = std::clamp (value, 0, maxStepSize); break;
            case 'W': pattern.swing = std::clamp (value, minSwing, maxSwing); break;
            default: break;
        }
    }
}

void readItem (std::string_view item, std::array<Step, maxSteps>& row)
{
    const auto equals = item.find ('=');
    if (equals == std::string_view::npos)
        return;

    const auto column = readNumber (item.substr (0, equals));
    if (column < 0 || column >= maxSteps)
        return;

    std::array<int32_t, 6> fields {};
    size_t numFields = 0;
    forEachPiece (item.substr (equals + 1), ',',
                  [&] (std::string_view field)
                  {
                      if (numFields < fields.size())
                          fields[numFields] = readNumber (field);
                      ++numFields;
                  });
    if (numFields < fields.size())
        return;

    auto& step = row[(size_t) column];
    step.velocity = (uint8_t) std::clamp (fields[0], 0, 127);
    step.repeat = (uint8_t) std::clamp (fields[1], 0, 4);
    step.probability = (uint8_t) std::clamp (fields[2], 0, 100);
    step.condition = (uint8_t) std::clamp (fields[3], 0, 2);
    step.tuneOffset = (int8_t) std::clamp (fields[4], -12, 12);
    step.decayOffset = (int8_t) std::clamp (fields[5], -50, 50);
}

void readRow (std::string_view token, Pattern& pattern)
{
    const auto colon = token.find (':');
    if (colon == std::string_view::npos)
        return;

    const auto row = readNumber (token.substr (0, colon));
    if (row < 0 || row >= patternRows)
        return;

    forEachPiece (token.substr (colon + 1), ';',
                  [&] (std::string_view item) { readItem (item, pattern.steps[(size_t) row]); });
}

void appendNumber (std::string& text, int value, char after)
{
    char digits[16];
    const auto end = std::to_chars (digits, digits + sizeof (digits), value).ptr;
    text.append (digits, end);
    if (after != '\0')
        text += after;
}

} // namespace

void appendPatternHeader (std::string& text, int32_t length, int32_t stepSize, int32_t swing)
{
    text += 'L';
    appendNumber (text, length, ' ');
    text += 'S';
    appendNumber (text, stepSize, ' ');
    text += 'W';
    appendNumber (text, swing, '\0');
}

void appendPatternSteps (std::string& text, const std::array<std::array<Step, maxSteps>, patternRows>& steps)
{
    // Most rows of most patterns are empty: a whole row is compared at once (Step has no padding bytes).
    static constexpr std::array<Step, maxSteps> clearedRow {};
    const Step cleared;
    for (int row = 0; row < patternRows; ++row)
    {
        if (std::memcmp (steps[(size_t) row].data(), clearedRow.data(), sizeof (clearedRow)) == 0)
            continue;

        bool rowStarted = false;
        for (int column = 0; column < maxSteps; ++column)
        {
            const auto& step = steps[(size_t) row][(size_t) column];
            if (step == cleared)
                continue;

            if (! rowStarted)
            {
                text += '|';
                appendNumber (text, row, ':');
                rowStarted = true;
            }

            appendNumber (text, column, '=');
            appendNumber (text, step.velocity, ',');
            appendNumber (text, step.repeat, ',');
            appendNumber (text, step.probability, ',');
            appendNumber (text, step.condition, ',');
            appendNumber (text, step.tuneOffset, ',');
            appendNumber (text, step.decayOffset, ';');
        }
    }
}

juce::String patternToText (const Pattern& pattern)
{
    // Built as plain bytes in one buffer: the text is ASCII only, a busy pattern has a few hundred items, and every
    // host save writes all 32 slots.
    std::string text;
    text.reserve (64);
    appendPatternHeader (text, pattern.length, pattern.stepSize, pattern.swing);
    appendPatternSteps (text, pattern.steps);
    return juce::String (text);
}

Pattern patternFromText (const juce::String& text)
{
    Pattern pattern;

    // Separators and digits are ASCII, so working on the UTF-8 bytes finds exactly what working on characters would;
    // the bytes of other characters never match any of them.
    const std::string_view bytes { text.toRawUTF8(), text.getNumBytesAsUTF8() };

    size_t index = 0;
    forEachPiece (bytes, '|',
                  [&] (std::string_view token)
                  {
                      if (index++ == 0)
                          readHeader (token, pattern);
                      else
                          readRow (token, pattern);
                  });

    return pattern;
}

} // namespace bexil

/*
 * Tests the text form of a pattern. It starts with a header "L<length> S<stepSize> W<swing>",
 * followed by "|row:" tokens that each hold "column=six,fields;" items for steps that differ from
 * a cleared step. Writer tests pin exact strings, round-trip tests use seeded random patterns, and
 * reader tests feed malformed or random text. The reader is expected to clamp or skip such input
 * and always return fields within range that write and read back unchanged.
 */
#include "engine/PatternText.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace bexil::test
{
namespace
{

// Field order is velocity, repeat, probability, condition, tune offset, decay offset, matching the
// six comma-separated fields of the text.
Step makeStep (int velocity, int repeat, int probability, int condition, int tune, int decay)
{
    return { (uint8_t) velocity, (uint8_t) repeat, (uint8_t) probability, (uint8_t) condition, (int8_t) tune,
             (int8_t) decay };
}

// The ranges every pattern from the reader must fall within, whatever the input.
bool fieldsInRange (const Pattern& p)
{
    if (p.length < 1 || p.length > 64 || p.stepSize < 0 || p.stepSize > 3 || p.swing < 50 || p.swing > 75)
        return false;
    for (const auto& row : p.steps)
        for (const auto& s : row)
            if (s.velocity > 127 || s.repeat > 4 || s.probability > 100 || s.condition > 2 || s.tuneOffset < -12
                || s.tuneOffset > 12 || s.decayOffset < -50 || s.decayOffset > 50)
                return false;
    return true;
}

TEST (PatternTextWriter, DefaultPatternIsHeaderOnlyAndReadsBack)
{
    const Pattern blank;
    // A default pattern (length 16, step size 0, swing 50, all steps cleared) writes the header
    // only.
    EXPECT_EQ (patternToText (blank), "L16 S0 W50");
    EXPECT_EQ (patternFromText ("L16 S0 W50"), blank);
}

TEST (PatternTextWriter, TwoKicksAreWrittenOnOneLine)
{
    Pattern p;
    p.steps[0][0].velocity = 100;
    p.steps[0][8].velocity = 127;
    p.name = "not written";
    // The name is not part of the text. A cleared step has probability 100, so setting only
    // velocity 100 writes "100,0,100,0,0,0", and rows with no set steps are left out.
    EXPECT_EQ (patternToText (p), "L16 S0 W50|0:0=100,0,100,0,0,0;8=127,0,100,0,0,0;");
}

TEST (PatternTextWriter, WritesEveryNonClearedStepInRowAndStepOrder)
{
    Pattern p;
    p.length = 4;
    p.stepSize = 2;
    p.swing = 61;
    // Velocity 0 alone does not clear a step: the decay offset differs, so the step is written
    // even though its column lies past the length.
    p.steps[11][63] = makeStep (0, 0, 100, 0, 0, -50); // velocity 0 but not cleared, far beyond the length
    p.steps[3][5] = makeStep (127, 4, 0, 2, -12, 50);
    p.steps[3][1] = makeStep (1, 1, 99, 1, 12, -1);
    // Rows come out ascending and columns ascending within a row, whatever order they were set in.
    EXPECT_EQ (patternToText (p), "L4 S2 W61|3:1=1,1,99,1,12,-1;5=127,4,0,2,-12,50;|11:63=0,0,100,0,0,-50;");
}

TEST (PatternTextRoundTrip, RandomPatternsComeBackUnchanged)
{
    // A fixed seed keeps every trial reproducible.
    std::mt19937 rng (20240611);
    auto pick = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

    for (int trial = 0; trial < 300; ++trial)
    {
        Pattern p;
        p.length = pick (1, 64);
        p.stepSize = pick (0, 3);
        p.swing = pick (50, 75);
        const int hits = pick (0, 200);
        for (int i = 0; i < hits; ++i)
        {
            // Offsets are drawn often at their ends; steps land anywhere, also beyond the length.
            auto edgeOr = [&] (int lo, int hi) { return pick (0, 3) == 0 ? (pick (0, 1) ? lo : hi) : pick (lo, hi); };
            p.steps[(size_t) pick (0, 11)][(size_t) pick (0, 63)] =
                makeStep (pick (0, 127), pick (0, 4), pick (0, 100), pick (0, 2), edgeOr (-12, 12), edgeOr (-50, 50));
        }

        const auto text = patternToText (p);
        ASSERT_EQ (patternFromText (text), p) << text;
        // The second check holds the text to one canonical form: writing the reread pattern gives
        // the same string.
        ASSERT_EQ (patternToText (patternFromText (text)), text);
    }
}

struct MalformedCase
{
    const char* what;
    const char* text;
    // Applied to a default pattern to build the expected result.
    std::function<void (Pattern&)> expect; // applied to the default pattern
};

void setStep (Pattern& p, int row, int column, Step s) { p.steps[(size_t) row][(size_t) column] = s; }

// The step that "100,0,100,0,0,0" reads as.
const Step kick = makeStep (100, 0, 100, 0, 0, 0);

TEST (PatternTextReader, MalformedInputIsClampedOrSkipped)
{
    // The cases fix the reader's rules. A later header word wins, and unknown or lowercase letters
    // are ignored. Rows outside 0 to 11, columns outside 0 to 63 and items with fewer than six
    // fields are skipped, and fields past the sixth are ignored. Numbers read like atoi: an empty
    // number reads 0, and a huge one saturates before clamping.
    const MalformedCase cases[] = {
        { "empty text", "", [] (Pattern&) {} },
        { "header without rows", "L8 S1 W60", [] (Pattern& p) { p.length = 8, p.stepSize = 1, p.swing = 60; } },
        { "header below and above range", "L0 S9 W99",
          [] (Pattern& p) { p.length = 1, p.stepSize = 3, p.swing = 75; } },
        { "length above range", "L70", [] (Pattern& p) { p.length = 64; } },
        { "swing below range", "W10", [] (Pattern& p) { p.swing = 50; } },
        { "negative step size", "S-2", [] (Pattern&) {} },
        { "huge numbers saturate", "L99999999999999999999 W-99999999999999999999",
          [] (Pattern& p) { p.length = 64, p.swing = 50; } },
        { "later word wins, others ignored", "L12 X3 s2 L20\tS2", [] (Pattern& p) { p.length = 20, p.stepSize = 2; } },
        { "letter without number reads 0", "L W", [] (Pattern& p) { p.length = 1; } },
        { "row 12 skipped", "L16|12:0=100,0,100,0,0,0;", [] (Pattern&) {} },
        { "negative row skipped", "L16|-1:0=100,0,100,0,0,0;", [] (Pattern&) {} },
        { "token without colon skipped", "L16|0=100,0,100,0,0,0;|1:2=100,0,100,0,0,0;",
          [] (Pattern& p) { setStep (p, 1, 2, kick); } },
        { "empty tokens skipped", "L16|||2:3=100,0,100,0,0,0;|",
          [] (Pattern& p) { setStep (p, 2, 3, kick); } },
        { "step 64 skipped", "L16|0:64=100,0,100,0,0,0;63=100,0,100,0,0,0;",
          [] (Pattern& p) { setStep (p, 0, 63, kick); } },
        { "negative step skipped", "L16|0:-1=100,0,100,0,0,0;", [] (Pattern&) {} },
        { "item without equals skipped", "L16|0:3;4=100,0,100,0,0,0", [] (Pattern& p) { setStep (p, 0, 4, kick); } },
        { "five fields skipped", "L16|0:0=100,0,100,0,0;", [] (Pattern&) {} },
        { "fields after the sixth ignored", "L16|0:0=100,0,100,0,0,0,7,8;",
          [] (Pattern& p) { setStep (p, 0, 0, kick); } },
        { "fields clamped", "L16|5:7=300,9,200,5,-20,-60;|6:1=-5,-1,-1,-1,20,60;",
          [] (Pattern& p)
          {
              setStep (p, 5, 7, makeStep (127, 4, 100, 2, -12, -50));
              setStep (p, 6, 1, makeStep (0, 0, 0, 0, 12, 50));
          } },
        { "huge field values saturate then clamp", "|1:1=99999999999,0,100,0,-99999999999,99999999999;",
          [] (Pattern& p) { setStep (p, 1, 1, makeStep (127, 0, 100, 0, -12, 50)); } },
        { "empty step number is step 0", "|0:=90,0,100,0,0,0;",
          [] (Pattern& p) { setStep (p, 0, 0, makeStep (90, 0, 100, 0, 0, 0)); } },
        { "empty row number is row 0", "|:3=90,0,100,0,0,0;",
          [] (Pattern& p) { setStep (p, 0, 3, makeStep (90, 0, 100, 0, 0, 0)); } },
        { "empty fields read as 0", "|2:5=,,,,,;",
          [] (Pattern& p) { setStep (p, 2, 5, makeStep (0, 0, 0, 0, 0, 0)); } },
        { "numbers read like atoi", "| 4 : 2x = 7x, +1,50abc,1 ,+3,-4-5;",
          [] (Pattern& p) { setStep (p, 4, 2, makeStep (7, 1, 50, 1, 3, -4)); } },
        { "other characters end a number", "L1\xc3\xa9" "6|0:1=1\xc3\xa9" "00,0,100,0,0,0;",
          [] (Pattern& p) { p.length = 1, setStep (p, 0, 1, makeStep (1, 0, 100, 0, 0, 0)); } },
        { "later item for a step wins", "|0:1=100,0,100,0,0,0;1=50,0,100,0,0,0;",
          [] (Pattern& p) { setStep (p, 0, 1, makeStep (50, 0, 100, 0, 0, 0)); } },
    };

    for (const auto& c : cases)
    {
        Pattern expected;
        c.expect (expected);
        // fromUTF8 makes the multibyte case reach the reader as a single non-ASCII character.
        EXPECT_EQ (patternFromText (juce::String::fromUTF8 (c.text)), expected) << c.what << ": " << c.text;
    }
}

TEST (PatternTextReader, RandomBytesGiveAPatternInRangeThatRoundTrips)
{
    // Mostly characters of the text form, so that the reader gets deep into rows and items, plus arbitrary ones.
    const std::string alphabet = "0123456789|:;=,-+ \tLSW";
    std::mt19937 rng (77);
    for (int trial = 0; trial < 3000; ++trial)
    {
        const auto length = std::uniform_int_distribution<int> (0, 200) (rng);
        std::u32string chars;
        for (int i = 0; i < length; ++i)
        {
            const auto r = rng();
            // One character in four is any code point from 1 to 0x2FF, never 0, so the string is
            // never cut short; the rest come from the alphabet.
            chars += (r % 4 == 0) ? (char32_t) (1 + (r >> 8) % 0x2FF) : (char32_t) alphabet[(r >> 8) % alphabet.size()];
        }
        // Builds the juce::String straight from the UTF-32 buffer, which the null terminator from
        // c_str ends.
        const juce::String text (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (chars.c_str())));

        const auto p = patternFromText (text);
        ASSERT_TRUE (fieldsInRange (p)) << text;
        // Whatever the reader makes of arbitrary text must survive a write and a reread unchanged.
        ASSERT_EQ (patternFromText (patternToText (p)), p) << text;
    }
}

} // namespace
} // namespace bexil::test

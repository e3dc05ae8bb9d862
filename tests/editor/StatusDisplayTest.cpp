/*
 * Tests the editor's LED status display: the text line built from the pattern, the chain and
 * passing messages, the digit fields, and the tempo drag on the digits. Each fixture test opens an
 * editor with slot 0 cleared and reads the display through its text accessors. Between reads it
 * changes the processor's status fields or the fixture's clock `now`. The static message helpers
 * are checked without an editor. paintDisplay must run before any tempo drag, because painting is
 * what places the digits' hit area.
 */
#include "EditorFixture.h"

namespace bexil::test
{
namespace
{

class StatusDisplayTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // An empty slot 0 gives the default line "PATTERN A1  16 STEPS 1/16" that later checks
        // fall back to.
        processor->writeLivePattern (0, Pattern {}); // A1 holds a factory beat at first
        display = &openEditor().display;
    }

    /** Paints the display once, as the timer would; paint also places the tempo digits' hit area. */
    void paintDisplay()
    {
        // The image has the display's size and starts cleared; its pixels are never read, since
        // only paint's side effect on tempoArea matters.
        juce::Image image (juce::Image::ARGB, display->getWidth(), display->getHeight(), true);
        juce::Graphics g (image);
        display->paint (g);
    }

    // Reads the raw parameter value, so expectations are plain BPM such as 120.
    float tempo() const { return processor->parameters.getRawParameterValue ("tempo")->load(); }

    LedDisplay* display = nullptr;
};

TEST_F (StatusDisplayTest, LineShowsThePatternWithItsNameLengthStepSizeAndSwing)
{
    EXPECT_EQ (display->lineText(), "PATTERN A1  16 STEPS 1/16");

    const struct
    {
        const char* name;
        int length, stepSize, swing;
        const char* line;
    } table[] = {
        { "groove", 16, 0, 50, "GROOVE  16 STEPS 1/16" },
        { "groove", 16, 0, 51, "GROOVE  16 STEPS 1/16  SW 51" },
        { "", 24, 1, 58, "PATTERN C4  24 STEPS 1/16T  SW 58" },
        { "", 64, 3, 50, "PATTERN C4  64 STEPS 1/32" },
        { "", 8, 9, 50, "PATTERN C4  8 STEPS 1/32" }, // a step size from nowhere reads as the nearest one
        { "Funk\nRock\tbeat", 16, 0, 50, "FUNK ROCK BEAT  16 STEPS 1/16" }, // a beat file's name stays on the line
    };
    for (const auto& row : table)
    {
        // Unnamed rows use slot 19, whose label C4 then stands in for a name; named rows use slot
        // 0.
        const int slot = juce::String (row.name).isEmpty() ? 19 : 0;
        processor->currentPatternIndex = slot;
        auto& live = processor->patterns[(size_t) slot];
        {
            // The name is written under sharedStateLock, while length, step size and swing are
            // plain stores.
            const juce::ScopedLock lock (processor->sharedStateLock);
            live.name = row.name;
        }
        live.length = row.length;
        live.stepSize = row.stepSize;
        live.swing = row.swing;
        // Per the rows: swing 50 is left off the line and any other value adds "SW n". Step sizes
        // 0, 1 and 3 read 1/16, 1/16T and 1/32, and an out-of-range 9 reads 1/32. Names are
        // uppercased, with newlines and tabs turned to spaces.
        EXPECT_EQ (display->lineText(), row.line);
    }
}

TEST (StatusMessages, ANameInsideAMessageIsCutSoThatWhatFollowsItShows)
{
    for (const char* fixed : {"COULDN'T LOAD THE KIT", "COULDN'T LOAD THE BEAT", "COULDN'T SAVE THE BEAT",
                              "UNTITLED IS TAKEN: PICK ANOTHER NAME"})
        EXPECT_TRUE (LedDisplay::fitsTextLine (fixed)) << fixed;
    EXPECT_FALSE (LedDisplay::fitsTextLine (juce::String::repeatedString ("X", 80)));

    const juce::String after = " IS TAKEN: PICK ANOTHER NAME";
    // The name is uppercased and its newline flattened before the fixed tail is appended.
    EXPECT_EQ (LedDisplay::messageAround ({}, "Funk\nRock", after), "FUNK ROCK" + after);

    // 14 copies of a nine-character word, trimmed: 125 characters, far past the line's room.
    const auto longName = juce::String::repeatedString ("Long kit ", 14).trim();
    const auto message = LedDisplay::messageAround ({}, longName, after);
    EXPECT_TRUE (LedDisplay::fitsTextLine (message)) << message;
    EXPECT_TRUE (message.endsWith ("..." + after)) << message;
    EXPECT_TRUE (message.startsWith ("LONG KIT LONG KIT")) << "as much of the name as fits: " << message;
}

TEST_F (StatusDisplayTest, LineShowsTheChainWhileItPlaysAndWhenItEnded)
{
    // With statusChainSlot 1 the second entry {8, 4, true} shows as B1, 4 repeats and +FILL.
    // statusChainRepeat 2 counts from zero, so it reads 3 OF 4.
    processor->setChain ({ { 0, 1, false }, { 8, 4, true }, { 2, 2, false }, { 3, 1, false }, { 4, 1, false } });
    processor->statusChainSlot = 1;
    processor->statusChainRepeat = 2;
    processor->currentPatternIndex = 8;
    EXPECT_EQ (display->lineText(), "CHAIN 2/5  B1  3 OF 4 +FILL");
    EXPECT_EQ (display->patternCaption(), "SLOT 2");

    processor->statusChainSlot = 2;
    processor->statusChainRepeat = 0;
    processor->currentPatternIndex = 2;
    EXPECT_EQ (display->lineText(), "CHAIN 3/5  A3  1 OF 2");
    EXPECT_EQ (display->patternCaption(), "SLOT 3");

    // The published slot may run ahead of a chain just shortened by the editor.
    processor->statusChainSlot = 7;
    // Slot index 7 is past the five entries, so the line says 8/5 and the repeat count falls back
    // to 1 OF 1.
    EXPECT_EQ (display->lineText(), "CHAIN 8/5  A3  1 OF 1");

    processor->statusChainFinished = true;
    EXPECT_EQ (display->lineText(), "CHAIN ENDED  (LOOP IS OFF)");

    display->showMessage ("KIT: TAPE");
    // A message wins over even the ended-chain line.
    EXPECT_EQ (display->lineText(), "KIT: TAPE");
}

TEST_F (StatusDisplayTest, MessageHoldsFor3200MsFromItsLastShowing)
{
    display->showMessage ("UNDONE");
    // Showing the message again restarts its hold, so it now lasts until 2000 + 3200 = 5200.
    now += 2000;
    display->showMessage ("UNDONE");
    now += 3199;
    EXPECT_EQ (display->lineText(), "UNDONE");
    now += 1;
    EXPECT_EQ (display->lineText(), "PATTERN A1  16 STEPS 1/16");

    // Across the counter's wrap after 49.7 days.
    now = 0xffffff00u;
    display->showMessage ("REC OFF");
    now += 3000;
    EXPECT_LT (now, 0xffffff00u);
    EXPECT_EQ (display->lineText(), "REC OFF");
    now += 200;
    EXPECT_EQ (display->lineText(), "PATTERN A1  16 STEPS 1/16");

    // An expired message stays gone, even when the counter comes round to it again half a wrap later.
    now += 0x80000000u;
    EXPECT_EQ (display->lineText(), "PATTERN A1  16 STEPS 1/16");
}

TEST_F (StatusDisplayTest, DigitsShowPatternTempoBarAndStep)
{
    // The dashes are shown while statusRunning is false.
    EXPECT_EQ (display->patternDigits(), "A1");
    EXPECT_EQ (display->patternCaption(), "PATTERN");
    EXPECT_EQ (display->barStepDigits(), "----");

    const struct
    {
        double bpm;
        const char* digits;
    } tempos[] = { { 95.6, " 96" }, { 120.0, "120" }, { 60.0, " 60" }, { 200.0, "200" } };
    for (const auto& row : tempos)
    {
        processor->statusBpm = row.bpm;
        EXPECT_EQ (display->tempoDigits(), row.digits);
    }

    processor->statusRunning = true;
    const struct
    {
        int bar, step;
        const char* digits;
    } positions[] = { { 2, 4, "0305" }, { 100, 0, "0101" }, { 0, 63, "0164" } };
    for (const auto& row : positions)
    {
        // Bar and step count from zero and show as two digits each, plus one. Bar 2, step 4 reads
        // 0305. Bar 100 reads 01, the last two digits of 101. Step 63 reads 64.
        processor->statusBar = row.bar;
        processor->statusStep = row.step;
        EXPECT_EQ (display->barStepDigits(), row.digits);
    }
}

TEST_F (StatusDisplayTest, QueuedPatternBlinksEvery220Ms)
{
    // Slot 9 shows as B2; a queued pattern blinks and its caption reads NEXT.
    processor->queuedPatternIndex = 9;
    // 220000 is a whole number of 220 ms periods, so the blink is in its lit phase here.
    now = 220 * 1000;
    EXPECT_EQ (display->patternDigits(), "B2");
    now += 219;
    EXPECT_EQ (display->patternDigits(), "B2");
    now += 1;
    EXPECT_EQ (display->patternDigits(), "  ");
    now += 220;
    EXPECT_EQ (display->patternDigits(), "B2");
    EXPECT_EQ (display->patternCaption(), "NEXT");
}

TEST_F (StatusDisplayTest, DraggingTheTempoDigitsSetsTheTempo)
{
    paintDisplay();
    EXPECT_EQ (display->tempoArea, juce::Rectangle<int> (128, 16, 74, 40));

    const juce::Point<int> onDigits (150, 30);
    const struct
    {
        juce::Point<int> press;
        int dy;
        float tempo;
    } table[] = {
        { onDigits, -40, 130.0f }, { onDigits, -400, 200.0f }, { onDigits, 400, 60.0f },
        { onDigits, 2, 120.0f },   { onDigits, -3, 121.0f },   { onDigits, 6, 119.0f }, // 119.5 and 118.5 round up
        { { 10, 100 }, -40, 120.0f }, // pressed outside, dragged over the digits
    };
    // Each drag starts from 120 and moves 4 px per BPM, upward raising it. So 40 px up gives 130,
    // and 400 px clamps to 200 or 60. Halves round up: 2 px down is 119.5, giving 120, and 6 px
    // down is 118.5, giving 119.
    for (const auto& row : table)
    {
        setParameterValue (processor->parameters, "tempo", 120.0f);
        display->mouseDown (mouseWith (*display, row.press, leftButton));
        const juce::Point<int> to (150, row.press.y + row.dy);
        display->mouseDrag (mouseWith (*display, to, leftButton, row.press));
        display->mouseUp (mouseWith (*display, to, {}, row.press));
        // The last row stays at 120: a press outside tempoArea starts no tempo drag, even when it
        // then passes over the digits.
        EXPECT_FLOAT_EQ (tempo(), row.tempo) << row.press.toString() << " by " << row.dy;
    }

    // Inside a host the press says who sets the tempo, yet the drag still sets the parameter.
    EXPECT_EQ (display->message, "TEMPO FOLLOWS THE HOST");
}

} // namespace
} // namespace bexil::test

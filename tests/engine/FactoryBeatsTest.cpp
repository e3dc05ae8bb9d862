/*
 * Checks the factory beat table and the conversion that turns a beat's rows into a Pattern. A
 * second, hand-written copy of every beat in beatTexts is parsed by rowsOf, which maps pad names
 * to indices through voiceName, and is compared field by field with factoryBeats(). Small beats
 * built with beatWith pin down beatToPattern's rules: what each step character becomes, that
 * separators take no column, the 64-step cap, pad clamping and rows overwriting each other. The
 * last tests cover findFactoryBeat's fallback and the eight beats a new processor loads into its
 * first pattern slots.
 */
#include "engine/FactoryBeats.h"

#include "engine/BexilProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bexil::test
{
namespace
{

//==============================================================================
// The factory beats written out a second time: name, category, tempo, swing, step size, resulting length, and the
// rows as "Pad name steps" separated by "; ".

struct BeatText
{
    // Display name; it must equal BeatDef::name and the converted Pattern's name.
    const char* name;
    // Menu category; the category test requires these to appear in the fixed menu order.
    const char* category;
    // Kept as text because it is compared with BeatDef::tempo as written, not as a number.
    const char* tempo;
    // Swing percentage, checked both on the BeatDef and on the converted Pattern.
    int swing;
    // Compared with BeatDef::resolution and with Pattern::stepSize; in this table only "Six Eight"
    // uses 1.
    int stepSize;
    // Expected Pattern::length: the step count of the longest row, separators not counted, so
    // "x...|x...|x...|x..." gives 16.
    int length;
    // Rows as "Pad name steps" joined by "; "; the last space in each row splits the pad name from
    // its steps, so names may contain spaces but step strings may not.
    const char* rows;
};

// Entry i is compared with factoryBeats()[i], so a beat added to one list at a different position
// from the other makes every later comparison fail. "Trap" shows the length rule: eight groups of
// four steps give 32.
const BeatText beatTexts[] = {
    {"Four on the Floor", "BASICS", "120", 50, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Hand Clap ....|x...|....|x...; "
     "Closed Hat x...|x...|x...|x..n; "
     "Open Hat ..x.|..x.|..x.|..x.; "
     "Snare ....|....|....|.zzZ"},
    {"Backbeat", "BASICS", "100", 50, 0, 16,
     "Kick x...|....|x.x.|....; "
     "Snare ....|x...|....|x.zZ; "
     "Closed Hat x.x.|x.x.|x.x.|x.n.; "
     "High Tom ....|....|....|..z.; "
     "Low Tom ....|....|....|...z"},
    {"Half-Time", "BASICS", "140", 50, 0, 16,
     "Kick x...|....|..x.|....; "
     "Snare ....|....|x...|.zzZ; "
     "Closed Hat x.x.|x.x.|x.x.|x.x.; "
     "Open Hat ....|....|....|..x."},
    {"Shuffle", "BASICS", "96", 66, 0, 16,
     "Kick x...|..x.|x...|....; "
     "Snare ....|x...|....|x..z; "
     "Closed Hat x.x.|x.x.|x.x.|x.x.; "
     "Rim Shot ....|....|..o.|...."},
    {"Waltz", "BASICS", "150", 50, 0, 12,
     "Kick x...|....|....; "
     "Snare ....|x...|x...; "
     "Closed Hat x.x.|x.x.|x.x."},
    {"Six Eight", "BASICS", "70", 50, 1, 12,
     "Kick x.....|x.....; "
     "Snare ......|x.....; "
     "Closed Hat x.xx.x|x.xx.x"},
    {"Electro Funk", "ELECTRO & BOOM", "118", 50, 0, 16,
     "Kick x...|..x.|..x.|.x..; "
     "Hand Clap ....|X...|....|X...; "
     "Closed Hat x.xo|x.x.|x.xo|x.x.; "
     "Cowbell ..x.|.x..|..x.|.x..; "
     "High Tom ....|....|....|zz..; "
     "Mid Tom ....|....|....|..zz"},
    {"Miami Bass", "ELECTRO & BOOM", "130", 54, 0, 16,
     "Kick x...|..x.|..x.|....; "
     "Snare ....|x...|....|x...; "
     "Hand Clap ....|x...|....|x...; "
     "Closed Hat XxxX|xxXx|XxxX|xxXn; "
     "Open Hat ....|....|....|...z"},
    {"Trap", "ELECTRO & BOOM", "140", 50, 0, 32,
     "Kick x...|...x|..x.|....|x...|....|..x.|.x..; "
     "Hand Clap ....|....|x...|....|....|....|x...|....; "
     "Closed Hat x.x.|x.x.|x.x.|x3x.|x.x.|x4x.|x.x.|3.4.; "
     "Open Hat ....|....|....|....|....|....|....|..x."},
    {"Boom Bap Deep", "ELECTRO & BOOM", "90", 58, 0, 16,
     "Kick x...|....|x.x.|...x; "
     "Snare ....|x..o|....|x...; "
     "Closed Hat x.x.|x.x.|x.x.|x.x.; "
     "Open Hat ....|....|....|..x."},
    {"Freestyle", "ELECTRO & BOOM", "116", 50, 0, 16,
     "Kick x..x|..x.|..x.|.x..; "
     "Hand Clap ....|x...|....|x...; "
     "Closed Hat xxxx|xxxx|xxxx|xxxx; "
     "Percussion ..x.|.x..|x..x|..x.; "
     "Cowbell x...|....|x...|...."},
    {"Robot Pop", "ELECTRO & BOOM", "110", 50, 0, 16,
     "Kick x...|....|x..x|....; "
     "Snare ....|x...|....|x...; "
     "Closed Hat x.x.|x.x.|x.x.|x.x.; "
     "Rim Shot ...x|....|.x..|..x.; "
     "Cymbal x...|....|....|...."},
    {"Rap '84", "HIP-HOP", "104", 54, 0, 16,
     "Kick x...|..x.|..x.|x...; "
     "Snare ....|X...|....|X...; "
     "Closed Hat x.x.|x.x.|x.x.|x.x.; "
     "Open Hat ....|....|....|..x.; "
     "Low Tom ....|....|....|.zz.; "
     "Mid Tom ....|....|....|z..."},
    {"Rap '86", "HIP-HOP", "98", 54, 0, 16,
     "Kick x...|...x|x.x.|....; "
     "Snare ....|x...|....|x..x; "
     "Hand Clap ....|x...|....|x...; "
     "Closed Hat x.x.|x.x.|x.x.|x.x."},
    {"Golden Era", "HIP-HOP", "92", 62, 0, 16,
     "Kick x...|....|xx..|..x.; "
     "Snare ....|x..o|....|xzzZ; "
     "Closed Hat x.x.|x.x.|x.x.|x.n.; "
     "Open Hat ....|....|....|..?."},
    {"Go-Go Swing", "HIP-HOP", "100", 62, 0, 16,
     "Kick x..x|..x.|....|x...; "
     "Snare ....|x...|....|x..x; "
     "Cowbell x.x.|x.x.|x.x.|x.x.; "
     "Percussion ..x.|..x.|.x.x|..x.; "
     "Closed Hat x...|x...|x...|x..."},
    {"Lofi Head-Nod", "HIP-HOP", "86", 64, 0, 16,
     "Kick x...|...x|..x.|....; "
     "Snare ....|x...|....|x...; "
     "Closed Hat x.xo|x.x.|x.xo|x.x.; "
     "Percussion ..x.|..x.|..x.|..x."},
    {"New Wave", "NEW WAVE & SYNTHPOP", "128", 50, 0, 16,
     "Kick x.x.|....|x.x.|....; "
     "Snare ....|X...|....|X...; "
     "Closed Hat xxxx|xxxx|xxxx|xxnn; "
     "High Tom ....|....|....|..zz"},
    {"Synthpop Drive", "NEW WAVE & SYNTHPOP", "122", 50, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Snare ....|x...|....|x...; "
     "Hand Clap ....|x...|....|x...; "
     "Closed Hat x.x.|x.x.|x.x.|x.n.; "
     "Open Hat ....|....|....|..x.; "
     "High Tom ....|....|....|..zz"},
    {"Motorik", "NEW WAVE & SYNTHPOP", "140", 50, 0, 16,
     "Kick x...|x...|x.x.|x...; "
     "Snare ....|x...|....|x...; "
     "Closed Hat x.x.|x.x.|x.x.|n.n.; "
     "Mid Tom ....|....|....|zz..; "
     "Low Tom ....|....|....|..zZ"},
    {"Syn Tom Fill", "NEW WAVE & SYNTHPOP", "118", 50, 0, 16,
     "Kick x...|....|x...|....; "
     "Snare ....|x...|....|x...; "
     "Closed Hat x.x.|x.x.|x.x.|n.n.; "
     "High Tom ....|....|....|zz..; "
     "Mid Tom ....|....|....|..z.; "
     "Low Tom ...x|....|....|...Z"},
    {"Italo", "NEW WAVE & SYNTHPOP", "120", 50, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Snare ....|x...|....|x...; "
     "Open Hat ..x.|..x.|..x.|..x.; "
     "Closed Hat xx.x|xx.x|xx.x|xx.x; "
     "Percussion ....|x...|....|x..."},
    {"Hi-NRG", "NEW WAVE & SYNTHPOP", "130", 50, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Hand Clap ....|x...|....|x...; "
     "Open Hat ..X.|..X.|..X.|..X.; "
     "Closed Hat xxxx|xxxx|xxxx|xxxx; "
     "Cowbell ..x.|....|..x.|...."},
    {"Post-Punk", "POST-PUNK & DARKWAVE", "136", 50, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Low Tom ..x.|..x.|..x.|.xx.; "
     "Snare ....|x...|....|x.zZ; "
     "Closed Hat x.x.|x.x.|x.x.|x.x."},
    {"Darkwave", "POST-PUNK & DARKWAVE", "124", 50, 0, 16,
     "Kick x..x|....|x..x|....; "
     "Snare ....|X...|....|X...; "
     "Closed Hat x.x.|x.x.|x.x.|x.n.; "
     "Open Hat ....|....|....|..x.; "
     "Cymbal x...|....|....|...."},
    {"Coldwave", "POST-PUNK & DARKWAVE", "112", 50, 0, 16,
     "Kick x...|....|x...|....; "
     "Snare ....|x...|....|x...; "
     "Closed Hat Xoxo|Xoxo|Xoxo|Xoxo; "
     "Hand Clap ....|....|....|...z"},
    {"Tribal Toms", "POST-PUNK & DARKWAVE", "128", 50, 0, 16,
     "Kick x...|....|x...|....; "
     "Low Tom x..x|..x.|x..x|..x.; "
     "Mid Tom ...x|....|...x|.x..; "
     "Snare ....|x...|....|x...; "
     "Closed Hat ..x.|..x.|..x.|..x."},
    {"EBM", "POST-PUNK & DARKWAVE", "122", 50, 0, 16,
     "Kick x.x.|x.x.|x.x.|x.x.; "
     "Snare ....|X...|....|X...; "
     "Closed Hat ..x.|..x.|..x.|..x.; "
     "Hand Clap ....|....|....|..zZ"},
    {"Industrial Stomp", "POST-PUNK & DARKWAVE", "110", 50, 0, 16,
     "Kick x..x|..x.|..x.|.x..; "
     "Snare ....|X...|....|X...; "
     "Hand Clap ....|X...|....|X...; "
     "Percussion x.x.|x.x.|x.x.|x.x.; "
     "Rim Shot ...x|....|...x|...."},
    {"House", "DANCE", "124", 50, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Hand Clap ....|x...|....|x...; "
     "Open Hat ..x.|..x.|..x.|..x.; "
     "Closed Hat x.xx|x.xx|x.xx|x.xx; "
     "Percussion .x.x|.x.x|.x.x|.x.x; "
     "Snare ....|....|....|zZzZ"},
    {"Deep House", "DANCE", "120", 58, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Hand Clap ....|x...|....|x...; "
     "Open Hat ..x.|..x.|..x.|..x.; "
     "Rim Shot ...x|..x.|...x|....; "
     "Percussion xxxx|xxxx|xxxx|xxxx"},
    {"Techno", "DANCE", "130", 50, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Hand Clap ....|....|....|x...; "
     "Open Hat ..x.|..x.|..x.|..x.; "
     "Rim Shot ..x.|.x..|x..x|..x.; "
     "Cymbal x.x.|x.x.|x.x.|x.x.; "
     "Snare ....|....|....|zzzz"},
    {"Disco", "DANCE", "118", 50, 0, 16,
     "Kick x...|x...|x...|x...; "
     "Snare ....|x...|....|xzzZ; "
     "Open Hat ..X.|..X.|..X.|..X.; "
     "Closed Hat xxxx|xxxx|xxxx|xxxx; "
     "Percussion ....|x...|....|x..."},
    {"Breakbeat", "DANCE", "132", 50, 0, 16,
     "Kick x.x.|....|..xx|....; "
     "Snare ....|x..o|.o..|x..o; "
     "Closed Hat x.x.|x.x.|x.x.|x.x.; "
     "Cymbal ....|....|....|...z"},
    {"Drum & Bass", "DANCE", "172", 50, 0, 16,
     "Kick x...|....|..x.|....; "
     "Snare ....|x...|..z.|x.zZ; "
     "Closed Hat x.x.|x.x.|x.x.|x.x.; "
     "Open Hat ....|....|....|..?."},
    {"Lofi Crawl", "LOFI & FADED", "76", 66, 0, 16,
     "Kick x...|..x.|..x.|....; "
     "Snare ....|x...|....|x...; "
     "Closed Hat xoxo|xoxo|xoxo|xox?; "
     "Rim Shot ....|....|...o|...."},
    {"Tape Dust", "LOFI & FADED", "82", 62, 0, 16,
     "Kick x...|...x|..x.|..?.; "
     "Snare ....|x...|....|x...; "
     "Closed Hat x.x.|x.x?|x.x.|x.x.; "
     "Percussion ..x.|..x.|..x.|..x."},
    {"Bossa Box", "LOFI & FADED", "120", 50, 0, 16,
     "Kick x..x|x..x|x..x|x..x; "
     "Rim Shot x..x|..x.|..x.|x...; "
     "Closed Hat x.x.|x.x.|x.x.|x.x."},
    {"Faded Waltz", "LOFI & FADED", "88", 58, 0, 12,
     "Kick x...|....|....; "
     "Snare ....|x..o|x...; "
     "Closed Hat x.xo|x.x.|x.x."},
};

// Turns a pad name into its pad index by matching voiceName, so a renamed voice breaks the text
// copy instead of quietly matching another pad.
int padNamed (const juce::String& name)
{
    // Linear search over every pad; the first exact, case-sensitive match wins.
    for (int pad = 0; pad < numPads; ++pad)
        if (voiceName (pad) == name)
            return pad;
    // A nonfatal failure names the bad text, and -1 lets the comparison go on so the row mismatch
    // shows as well.
    ADD_FAILURE() << "no pad named " << name;
    return -1;
}

// Parses the rows text into BeatRows in the order written, the same order beatToPattern applies
// them in.
std::vector<BeatRow> rowsOf (const char* text)
{
    std::vector<BeatRow> rows;
    // Splitting on ';' leaves a leading space after each separator; trim removes it before the
    // name is split off.
    for (const auto& row : juce::StringArray::fromTokens (text, ";", ""))
    {
        const auto trimmed = row.trim();
        // Everything before the last space is the pad name and everything after it the step
        // string, neither keeping the space: "Closed Hat x.x." gives "Closed Hat" and "x.x.".
        rows.push_back ({padNamed (trimmed.upToLastOccurrenceOf (" ", false, false)),
                         trimmed.fromLastOccurrenceOf (" ", false, false)});
    }
    return rows;
}

// Builds a Step in field order velocity, repeat, probability, condition, with the last two fields
// zero; the defaults describe a plain hit that always plays.
Step step (uint8_t velocity, uint8_t repeat = 0, uint8_t probability = 100, uint8_t condition = 0)
{
    return {velocity, repeat, probability, condition, 0, 0};
}

// A value-initialised Step, the state every cell not written by a hit must hold.
const Step cleared{};

// Wraps rows in a beat whose other settings keep BeatDef's defaults, so conversion tests see only
// what the rows do.
BeatDef beatWith (std::vector<BeatRow> rows)
{
    BeatDef beat;
    beat.name = "Test";
    beat.rows = std::move (rows);
    return beat;
}

//==============================================================================
TEST (FactoryBeatData, EveryBeatHoldsItsFieldsAndRows)
{
    const auto& beats = factoryBeats();
    // ASSERT rather than EXPECT: the loop indexes beatTexts by the beat index, so a size mismatch
    // must stop before reading past the array.
    ASSERT_EQ (beats.size(), std::size (beatTexts));

    for (size_t i = 0; i < beats.size(); ++i)
    {
        const auto& text = beatTexts[i];
        const auto& beat = beats[i];
        // Tags every failure below with the beat's name.
        SCOPED_TRACE (text.name);
        EXPECT_EQ (beat.name, text.name);
        EXPECT_EQ (beat.category, text.category);
        EXPECT_EQ (beat.tempo, text.tempo);
        EXPECT_EQ (beat.swing, text.swing);
        // The text calls it step size; BeatDef holds the same value as resolution.
        EXPECT_EQ (beat.resolution, text.stepSize);

        const auto rows = rowsOf (text.rows);
        // ASSERT because the loop below indexes beat.rows up to the text's row count.
        ASSERT_EQ (beat.rows.size(), rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
        {
            EXPECT_EQ (beat.rows[r].pad, rows[r].pad) << "row " << r;
            EXPECT_EQ (beat.rows[r].steps, rows[r].steps) << "row " << r;
        }

        // Converting the stored beat checks that its settings reach the Pattern and that the
        // length comes out as the longest row.
        const auto pattern = beatToPattern (beat);
        EXPECT_EQ (pattern.length, text.length);
        EXPECT_EQ (pattern.swing, text.swing);
        EXPECT_EQ (pattern.stepSize, text.stepSize);
        EXPECT_EQ (pattern.name, text.name);
    }
}

// Walks the beats in table order: a name seen before fails, and each beat's category index in the
// menu list may only stay the same or grow.
TEST (FactoryBeatData, NamesAreUniqueAndCategoriesComeInMenuOrder)
{
    const juce::StringArray order{"BASICS", "ELECTRO & BOOM", "HIP-HOP", "NEW WAVE & SYNTHPOP", "POST-PUNK & DARKWAVE",
                                  "DANCE",  "LOFI & FADED"};
    juce::StringArray names;
    int category = 0;
    for (const auto& beat : factoryBeats())
    {
        EXPECT_FALSE (names.contains (beat.name)) << beat.name;
        names.add (beat.name);
        // indexOf gives -1 for a category missing from the list, which fails the check against a
        // running value that starts at 0.
        const auto index = order.indexOf (beat.category);
        EXPECT_GE (index, category) << beat.name;
        category = std::max (category, index);
    }
    // The last menu category must be reached, so a table that stops early fails.
    EXPECT_EQ (category, order.size() - 1);
}

//==============================================================================
TEST (BeatToPattern, EveryStepCharacterMeansOneStep)
{
    struct Case
    {
        char c;
        Step expected;
    };
    // Each character is traced to one Step: 'x' 100, 'X' 127 and 'o' 60 set velocity; 'f', 'F' and
    // '2' to '4' set repeat; '?' sets probability 50; 'z', 'Z' and 'n' set a condition. '.', '-'
    // and any other character, including '1' and '5', still take a column but leave it cleared.
    const Case cases[] = {
        {'x', step (100)},
        {'X', step (127)},
        {'o', step (60)},
        {'f', step (100, 1)},
        {'F', step (127, 1)},
        {'2', step (100, 2)},
        {'3', step (100, 3)},
        {'4', step (100, 4)},
        {'?', step (100, 0, 50)},
        {'z', step (100, 0, 100, 1)},
        {'Z', step (127, 0, 100, 1)},
        {'n', step (100, 0, 100, 2)},
        {'.', cleared},
        {'-', cleared},
        {'1', cleared},
        {'5', cleared},
        {'N', cleared},
        {'a', cleared},
    };
    for (const auto& c : cases)
    {
        // The character sits between two plain hits so a step it wrongly swallowed or added would show.
        const auto pattern = beatToPattern (beatWith ({{2, juce::String ("x") + c.c + "x"}}));
        const auto& row = pattern.steps[2];
        EXPECT_EQ (row[1], c.expected) << "'" << c.c << "'";
        EXPECT_EQ (row[0], step (100)) << c.c;
        EXPECT_EQ (row[2], step (100)) << c.c;
        // Column 3 must stay cleared and the length must be 3, which shows the middle character
        // took exactly one column.
        EXPECT_EQ (row[3], cleared) << c.c;
        EXPECT_EQ (pattern.length, 3) << c.c;
    }
}

// '|' and spaces take no column anywhere in a row.
TEST (BeatToPattern, SeparatorsTakeNoStep)
{
    struct Case
    {
        const char* steps;
        int length;
        std::vector<int> hits;
    };
    // Worked case: "| |x...|  |..x.| " leaves the eight step characters "x.....x.", so hits land
    // at 0 and 6 and the length is 8. Rows with no step characters at all still give length 1.
    const Case cases[] = {
        {"x|x x", 3, {0, 1, 2}}, {"| |x...|  |..x.| ", 8, {0, 6}}, {"||||", 1, {}}, {"    ", 1, {}}, {"", 1, {}},
        {".x|.|x", 4, {1, 3}},
    };
    for (const auto& c : cases)
    {
        const auto pattern = beatToPattern (beatWith ({{0, c.steps}}));
        EXPECT_EQ (pattern.length, c.length) << c.steps;
        // Every column up to maxSteps is checked, so a hit placed in the wrong column fails too.
        for (int col = 0; col < maxSteps; ++col)
        {
            const bool hit = std::find (c.hits.begin(), c.hits.end(), col) != c.hits.end();
            EXPECT_EQ (pattern.steps[0][(size_t) col], hit ? step (100) : cleared) << c.steps << " col " << col;
        }
    }
}

// A beat with out-of-range settings and one row on pad 5 hitting columns 0 and 3.
TEST (BeatToPattern, StartsFromAClearedPatternAndPassesSettingsThrough)
{
    BeatDef beat;
    beat.name = "Odd";
    beat.swing = 90;
    beat.resolution = 7;
    beat.rows = {{5, "x..X"}};
    const auto pattern = beatToPattern (beat);
    // Out-of-range values are the pattern store's to clamp.
    EXPECT_EQ (pattern.swing, 90);
    EXPECT_EQ (pattern.stepSize, 7);
    EXPECT_EQ (pattern.name, "Odd");
    EXPECT_EQ (pattern.length, 4);
    // Every cell but the two hits must be cleared, so the conversion cannot carry steps over from
    // anywhere else.
    for (int row = 0; row < patternRows; ++row)
        for (int col = 0; col < maxSteps; ++col)
        {
            const bool hit = row == 5 && (col == 0 || col == 3);
            if (!hit)
            {
                EXPECT_EQ (pattern.steps[(size_t) row][(size_t) col], cleared) << row << "/" << col;
            }
        }

    // A default BeatDef with no rows converts to length 1, swing 50, step size 0 and an empty
    // name.
    const auto empty = beatToPattern (BeatDef{});
    EXPECT_EQ (empty.length, 1);
    EXPECT_EQ (empty.swing, 50);
    EXPECT_EQ (empty.stepSize, 0);
    EXPECT_EQ (empty.name, "");
}

// A row longer than the limit is cut to maxSteps columns; it neither wraps nor fails.
TEST (BeatToPattern, LongRowsStopAtSixtyFourSteps)
{
    juce::String seventy;
    // Seventy alternating characters: even columns 'X' (127), odd columns 'o' (60); only the first
    // 64 are kept.
    for (int i = 0; i < 70; ++i)
        seventy += (i % 2 == 0 ? "X" : "o");
    const auto pattern = beatToPattern (beatWith ({{1, seventy}}));
    EXPECT_EQ (pattern.length, 64);
    for (int col = 0; col < maxSteps; ++col)
        EXPECT_EQ (pattern.steps[1][(size_t) col], col % 2 == 0 ? step (127) : step (60)) << col;

    // Separators do not count towards the limit.
    juce::String barred;
    // Sixteen bars of "x..." fill exactly 64 columns; the sixteen separators add none.
    for (int bar = 0; bar < 16; ++bar)
        barred += "x...|";
    const auto full = beatToPattern (beatWith ({{0, barred + "xxxx"}}));
    EXPECT_EQ (full.length, 64);
    // Column 60 is the 'x' opening the sixteenth bar; column 63 stays cleared, so the trailing
    // "xxxx" past the limit was dropped rather than written over the last bar.
    EXPECT_EQ (full.steps[0][60], step (100));
    EXPECT_EQ (full.steps[0][63], cleared);
}

// Rows apply in order, and each writes only as many columns as it has step characters.
TEST (BeatToPattern, LengthFollowsTheLongestRowAndLaterRowsOverwrite)
{
    // Row 0 is written twice: "xxxx" first, then "X." replaces columns 0 and 1. Its '.' writes a
    // cleared step over the earlier hit, while columns 2 and 3 keep the first row's hits. The
    // length is the longest row, 10.
    const auto pattern = beatToPattern (beatWith ({{0, "xxxx"}, {4, "x.x.x.x.x."}, {0, "X."}}));
    EXPECT_EQ (pattern.length, 10);
    EXPECT_EQ (pattern.steps[0][0], step (127));
    EXPECT_EQ (pattern.steps[0][1], cleared);
    EXPECT_EQ (pattern.steps[0][2], step (100));
    EXPECT_EQ (pattern.steps[0][3], step (100));
    EXPECT_EQ (pattern.steps[4][8], step (100));
    EXPECT_EQ (pattern.steps[4][9], cleared);
}

// Pad index 40 lands on row 11 and -3 on row 0: an out-of-range pad is clamped into the row range,
// not skipped.
TEST (BeatToPattern, RowsForPadsOutOfRangeLandOnTheNearestPad)
{
    const auto pattern = beatToPattern (beatWith ({{40, "x"}, {-3, ".x"}}));
    EXPECT_EQ (pattern.steps[11][0], step (100));
    EXPECT_EQ (pattern.steps[0][1], step (100));
}

//==============================================================================
TEST (FactoryBeatPatterns, WorkedBeatsConvertAsExpected)
{
    struct Hit
    {
        int row;
        int col;
        Step step;
    };
    struct Case
    {
        const char* beat;
        int length;
        int stepSize;
        std::vector<Hit> hits;
    };
    // Trap's closed hat is row 4: bar 4 "x3x." covers columns 12 to 15, so column 13 repeats 3;
    // bar 6 "x4x." puts repeat 4 at 21; the last bar "3.4." gives repeats at 28 and 30 with 29
    // cleared. Six Eight's six-step bars "x.xx.x" put hats at 2 and 3 and leave 4 cleared.
    const Case cases[] = {
        {"Trap",
         32,
         0,
         {{4, 13, step (100, 3)},
          {4, 21, step (100, 4)},
          {4, 28, step (100, 3)},
          {4, 30, step (100, 4)},
          {4, 29, cleared},
          {5, 30, step (100)}}},
        {"Waltz", 12, 0, {{0, 0, step (100)}, {1, 4, step (100)}, {1, 8, step (100)}, {4, 10, step (100)}}},
        {"Faded Waltz", 12, 0, {{1, 7, step (60)}, {4, 3, step (60)}, {1, 8, step (100)}}},
        {"Six Eight", 12, 1, {{0, 6, step (100)}, {4, 2, step (100)}, {4, 3, step (100)}, {4, 4, cleared}}},
        {"Golden Era",
         16,
         0,
         {{5, 14, step (100, 0, 50)},
          {1, 12, step (100)},
          {1, 13, step (100, 0, 100, 1)},
          {1, 14, step (100, 0, 100, 1)},
          {1, 15, step (127, 0, 100, 1)},
          {4, 14, step (100, 0, 100, 2)}}},
        {"Four on the Floor",
         16,
         0,
         {{4, 15, step (100, 0, 100, 2)},
          {1, 13, step (100, 0, 100, 1)},
          {1, 15, step (127, 0, 100, 1)},
          {3, 4, step (100)}}},
    };
    for (const auto& c : cases)
    {
        // findFactoryBeat answers a different beat on a miss, so the name is asserted before the
        // hits are checked.
        const auto& beat = findFactoryBeat (c.beat);
        ASSERT_EQ (beat.name, c.beat);
        const auto pattern = beatToPattern (beat);
        EXPECT_EQ (pattern.length, c.length) << c.beat;
        EXPECT_EQ (pattern.stepSize, c.stepSize) << c.beat;
        for (const auto& h : c.hits)
            EXPECT_EQ (pattern.steps[(size_t) h.row][(size_t) h.col], h.step) << c.beat << " " << h.row << "/" << h.col;
        // Columns from the beat's length up to maxSteps must be cleared in every row.
        for (int row = 0; row < patternRows; ++row)
            for (int col = c.length; col < maxSteps; ++col)
                EXPECT_EQ (pattern.steps[(size_t) row][(size_t) col], cleared) << c.beat;
    }
}

// Lookup is exact and case-sensitive with no trimming: "house" and "Rap '84 " both miss. Any miss,
// the empty name included, returns the first beat, "Four on the Floor".
TEST (FactoryBeatPatterns, FindByExactName)
{
    struct Case
    {
        const char* asked;
        const char* found;
    };
    const Case cases[] = {
        {"House", "House"},
        {"house", "Four on the Floor"},
        {"Rap '84", "Rap '84"},
        {"Rap '84 ", "Four on the Floor"},
        {"", "Four on the Floor"},
        {"Lofi Head-Nod", "Lofi Head-Nod"},
        {"Faded Waltz", "Faded Waltz"},
        {"Drum & Bass", "Drum & Bass"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (findFactoryBeat (c.asked).name, c.found) << c.asked;
    // Comparing addresses shows a miss returns a reference to the first element of factoryBeats()
    // itself.
    EXPECT_EQ (&findFactoryBeat ("nothing"), &factoryBeats().front());
}

//==============================================================================
TEST (FactoryBeatPatterns, FreshProcessorHoldsTheStartupBeatsInBankA)
{
    // A newly constructed processor with no saved state loaded.
    BexilProcessor processor (HostKind::plugin);
    // Bank A's eight slots in order; slot i must hold the conversion of startup[i].
    const char* startup[] = {"Rap '84",  "Electro Funk",   "New Wave", "Post-Punk",
                             "Darkwave", "Synthpop Drive", "House",    "Lofi Head-Nod"};

    // Pattern names and steps are read under the processor's shared-state lock.
    const juce::ScopedLock lock (processor.sharedStateLock);
    for (int slot = 0; slot < numPatterns; ++slot)
    {
        SCOPED_TRACE ("slot " + std::to_string (slot));
        const auto& live = processor.patterns[(size_t) slot];
        Pattern expected;
        // Slots past the eighth are compared with a default-constructed Pattern.
        if (slot < 8)
        {
            ASSERT_EQ (findFactoryBeat (startup[slot]).name, startup[slot]);
            expected = beatToPattern (findFactoryBeat (startup[slot]));
            EXPECT_EQ (live.name, startup[slot]);
        }
        EXPECT_EQ (live.name, expected.name);
        // Length, step size and swing are atomics on the live pattern and are read with load().
        EXPECT_EQ (live.length.load(), expected.length);
        EXPECT_EQ (live.stepSize.load(), expected.stepSize);
        EXPECT_EQ (live.swing.load(), expected.swing);
        for (int row = 0; row < patternRows; ++row)
            for (int col = 0; col < maxSteps; ++col)
                ASSERT_EQ (live.getStep (row, col), expected.steps[(size_t) row][(size_t) col]) << row << "/" << col;
    }
    // The processor starts on slot 0.
    EXPECT_EQ (processor.currentPatternIndex.load(), 0);
}

} // namespace
} // namespace bexil::test

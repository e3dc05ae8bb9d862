/*
 * Holds the built-in beat library as text rows, one character per step, and turns a chosen beat
 * into a Pattern. buildFactoryBeats fills the list once, through the function-local static in
 * factoryBeats, and findFactoryBeat looks a beat up by name in that list. beatToPattern reads each
 * row's characters through stepFor, skipping separators, to fill the pattern's per-pad steps and
 * set its length from the longest row. After the first call to factoryBeats nothing here changes,
 * so every caller reads the same list.
 */
#include "engine/FactoryBeats.h"

#include "engine/PadIndex.h"

#include "engine/Parameters.h"

namespace bexil
{

namespace
{

using namespace pads;

// beatToPattern copies the value as an integer into the pattern's stepSize, so renumbering these
// changes what every factory beat stores.
enum Resolution : int32_t
{
    sixteenth = 0,
    sixteenthTriplet = 1,
    eighth = 2,
    thirtySecond = 3
};

// Each beat gives a name, a category heading, a tempo as text, a swing amount and a step
// resolution, then rows of pad and step text. A row holds one character per step; '|' and spaces
// only group the steps for reading and take no step themselves.
std::vector<BeatDef> buildFactoryBeats()
{
    std::vector<BeatDef> beats;
    // Matches the 39 beats added below, so the vector never reallocates while it fills.
    beats.reserve (39);
    // The arguments brace-initialise BeatDef in this order, so they must follow its member order;
    // each row list is moved in rather than copied.
    auto add = [&beats] (const char* name, const char* category, const char* tempo, int32_t swing,
                         Resolution resolution, std::vector<BeatRow> rows) {
        beats.push_back ({name, category, tempo, swing, resolution, std::move (rows)});
    };

    // BASICS
    add ("Four on the Floor", "BASICS", "120", 50, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {clap, "....|x...|....|x..."},
          {closedHat, "x...|x...|x...|x..n"},
          {openHat, "..x.|..x.|..x.|..x."},
          {snare, "....|....|....|.zzZ"}});
    add ("Backbeat", "BASICS", "100", 50, sixteenth,
         {{kick, "x...|....|x.x.|...."},
          {snare, "....|x...|....|x.zZ"},
          {closedHat, "x.x.|x.x.|x.x.|x.n."},
          {highTom, "....|....|....|..z."},
          {lowTom, "....|....|....|...z"}});
    add ("Half-Time", "BASICS", "140", 50, sixteenth,
         {{kick, "x...|....|..x.|...."},
          {snare, "....|....|x...|.zzZ"},
          {closedHat, "x.x.|x.x.|x.x.|x.x."},
          {openHat, "....|....|....|..x."}});
    add ("Shuffle", "BASICS", "96", 66, sixteenth,
         {{kick, "x...|..x.|x...|...."},
          {snare, "....|x...|....|x..z"},
          {closedHat, "x.x.|x.x.|x.x.|x.x."},
          {rim, "....|....|..o.|...."}});
    // Three groups of four: beatToPattern gives this beat a 12-step pattern.
    add ("Waltz", "BASICS", "150", 50, sixteenth,
         {{kick, "x...|....|...."}, {snare, "....|x...|x..."}, {closedHat, "x.x.|x.x.|x.x."}});
    // Twelve steps in two groups of six, played at the sixteenth-triplet resolution.
    add ("Six Eight", "BASICS", "70", 50, sixteenthTriplet,
         {{kick, "x.....|x....."}, {snare, "......|x....."}, {closedHat, "x.xx.x|x.xx.x"}});

    // ELECTRO & BOOM
    add ("Electro Funk", "ELECTRO & BOOM", "118", 50, sixteenth,
         {{kick, "x...|..x.|..x.|.x.."},
          {clap, "....|X...|....|X..."},
          {closedHat, "x.xo|x.x.|x.xo|x.x."},
          {cowbell, "..x.|.x..|..x.|.x.."},
          {highTom, "....|....|....|zz.."},
          {midTom, "....|....|....|..zz"}});
    add ("Miami Bass", "ELECTRO & BOOM", "130", 54, sixteenth,
         {{kick, "x...|..x.|..x.|...."},
          {snare, "....|x...|....|x..."},
          {clap, "....|x...|....|x..."},
          {closedHat, "XxxX|xxXx|XxxX|xxXn"},
          {openHat, "....|....|....|...z"}});
    // These rows hold 32 steps each, twice the others; beatToPattern keeps at most maxSteps of
    // them.
    add ("Trap", "ELECTRO & BOOM", "140", 50, sixteenth,
         {{kick, "x...|...x|..x.|....|x...|....|..x.|.x.."},
          {clap, "....|....|x...|....|....|....|x...|...."},
          {closedHat, "x.x.|x.x.|x.x.|x3x.|x.x.|x4x.|x.x.|3.4."},
          {openHat, "....|....|....|....|....|....|....|..x."}});
    add ("Boom Bap Deep", "ELECTRO & BOOM", "90", 58, sixteenth,
         {{kick, "x...|....|x.x.|...x"},
          {snare, "....|x..o|....|x..."},
          {closedHat, "x.x.|x.x.|x.x.|x.x."},
          {openHat, "....|....|....|..x."}});
    add ("Freestyle", "ELECTRO & BOOM", "116", 50, sixteenth,
         {{kick, "x..x|..x.|..x.|.x.."},
          {clap, "....|x...|....|x..."},
          {closedHat, "xxxx|xxxx|xxxx|xxxx"},
          {perc, "..x.|.x..|x..x|..x."},
          {cowbell, "x...|....|x...|...."}});
    add ("Robot Pop", "ELECTRO & BOOM", "110", 50, sixteenth,
         {{kick, "x...|....|x..x|...."},
          {snare, "....|x...|....|x..."},
          {closedHat, "x.x.|x.x.|x.x.|x.x."},
          {rim, "...x|....|.x..|..x."},
          {cymbal, "x...|....|....|...."}});

    // HIP-HOP
    add ("Rap '84", "HIP-HOP", "104", 54, sixteenth,
         {{kick, "x...|..x.|..x.|x..."},
          {snare, "....|X...|....|X..."},
          {closedHat, "x.x.|x.x.|x.x.|x.x."},
          {openHat, "....|....|....|..x."},
          {lowTom, "....|....|....|.zz."},
          {midTom, "....|....|....|z..."}});
    add ("Rap '86", "HIP-HOP", "98", 54, sixteenth,
         {{kick, "x...|...x|x.x.|...."},
          {snare, "....|x...|....|x..x"},
          {clap, "....|x...|....|x..."},
          {closedHat, "x.x.|x.x.|x.x.|x.x."}});
    // Per stepAlphabet, 'o' is a soft hit at velocity 60, '?' plays at probability 50, and 'n',
    // 'z' and 'Z' carry conditions 2 and 1.
    add ("Golden Era", "HIP-HOP", "92", 62, sixteenth,
         {{kick, "x...|....|xx..|..x."},
          {snare, "....|x..o|....|xzzZ"},
          {closedHat, "x.x.|x.x.|x.x.|x.n."},
          {openHat, "....|....|....|..?."}});
    add ("Go-Go Swing", "HIP-HOP", "100", 62, sixteenth,
         {{kick, "x..x|..x.|....|x..."},
          {snare, "....|x...|....|x..x"},
          {cowbell, "x.x.|x.x.|x.x.|x.x."},
          {perc, "..x.|..x.|.x.x|..x."},
          {closedHat, "x...|x...|x...|x..."}});
    add ("Lofi Head-Nod", "HIP-HOP", "86", 64, sixteenth,
         {{kick, "x...|...x|..x.|...."},
          {snare, "....|x...|....|x..."},
          {closedHat, "x.xo|x.x.|x.xo|x.x."},
          {perc, "..x.|..x.|..x.|..x."}});

    // NEW WAVE & SYNTHPOP
    add ("New Wave", "NEW WAVE & SYNTHPOP", "128", 50, sixteenth,
         {{kick, "x.x.|....|x.x.|...."},
          {snare, "....|X...|....|X..."},
          {closedHat, "xxxx|xxxx|xxxx|xxnn"},
          {highTom, "....|....|....|..zz"}});
    add ("Synthpop Drive", "NEW WAVE & SYNTHPOP", "122", 50, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {snare, "....|x...|....|x..."},
          {clap, "....|x...|....|x..."},
          {closedHat, "x.x.|x.x.|x.x.|x.n."},
          {openHat, "....|....|....|..x."},
          {highTom, "....|....|....|..zz"}});
    add ("Motorik", "NEW WAVE & SYNTHPOP", "140", 50, sixteenth,
         {{kick, "x...|x...|x.x.|x..."},
          {snare, "....|x...|....|x..."},
          {closedHat, "x.x.|x.x.|x.x.|n.n."},
          {midTom, "....|....|....|zz.."},
          {lowTom, "....|....|....|..zZ"}});
    add ("Syn Tom Fill", "NEW WAVE & SYNTHPOP", "118", 50, sixteenth,
         {{kick, "x...|....|x...|...."},
          {snare, "....|x...|....|x..."},
          {closedHat, "x.x.|x.x.|x.x.|n.n."},
          {highTom, "....|....|....|zz.."},
          {midTom, "....|....|....|..z."},
          {lowTom, "...x|....|....|...Z"}});
    add ("Italo", "NEW WAVE & SYNTHPOP", "120", 50, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {snare, "....|x...|....|x..."},
          {openHat, "..x.|..x.|..x.|..x."},
          {closedHat, "xx.x|xx.x|xx.x|xx.x"},
          {perc, "....|x...|....|x..."}});
    add ("Hi-NRG", "NEW WAVE & SYNTHPOP", "130", 50, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {clap, "....|x...|....|x..."},
          {openHat, "..X.|..X.|..X.|..X."},
          {closedHat, "xxxx|xxxx|xxxx|xxxx"},
          {cowbell, "..x.|....|..x.|...."}});

    // POST-PUNK & DARKWAVE
    add ("Post-Punk", "POST-PUNK & DARKWAVE", "136", 50, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {lowTom, "..x.|..x.|..x.|.xx."},
          {snare, "....|x...|....|x.zZ"},
          {closedHat, "x.x.|x.x.|x.x.|x.x."}});
    add ("Darkwave", "POST-PUNK & DARKWAVE", "124", 50, sixteenth,
         {{kick, "x..x|....|x..x|...."},
          {snare, "....|X...|....|X..."},
          {closedHat, "x.x.|x.x.|x.x.|x.n."},
          {openHat, "....|....|....|..x."},
          {cymbal, "x...|....|....|...."}});
    add ("Coldwave", "POST-PUNK & DARKWAVE", "112", 50, sixteenth,
         {{kick, "x...|....|x...|...."},
          {snare, "....|x...|....|x..."},
          {closedHat, "Xoxo|Xoxo|Xoxo|Xoxo"},
          {clap, "....|....|....|...z"}});
    add ("Tribal Toms", "POST-PUNK & DARKWAVE", "128", 50, sixteenth,
         {{kick, "x...|....|x...|...."},
          {lowTom, "x..x|..x.|x..x|..x."},
          {midTom, "...x|....|...x|.x.."},
          {snare, "....|x...|....|x..."},
          {closedHat, "..x.|..x.|..x.|..x."}});
    add ("EBM", "POST-PUNK & DARKWAVE", "122", 50, sixteenth,
         {{kick, "x.x.|x.x.|x.x.|x.x."},
          {snare, "....|X...|....|X..."},
          {closedHat, "..x.|..x.|..x.|..x."},
          {clap, "....|....|....|..zZ"}});
    add ("Industrial Stomp", "POST-PUNK & DARKWAVE", "110", 50, sixteenth,
         {{kick, "x..x|..x.|..x.|.x.."},
          {snare, "....|X...|....|X..."},
          {clap, "....|X...|....|X..."},
          {perc, "x.x.|x.x.|x.x.|x.x."},
          {rim, "...x|....|...x|...."}});

    // DANCE
    add ("House", "DANCE", "124", 50, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {clap, "....|x...|....|x..."},
          {openHat, "..x.|..x.|..x.|..x."},
          {closedHat, "x.xx|x.xx|x.xx|x.xx"},
          {perc, ".x.x|.x.x|.x.x|.x.x"},
          {snare, "....|....|....|zZzZ"}});
    add ("Deep House", "DANCE", "120", 58, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {clap, "....|x...|....|x..."},
          {openHat, "..x.|..x.|..x.|..x."},
          {rim, "...x|..x.|...x|...."},
          {perc, "xxxx|xxxx|xxxx|xxxx"}});
    add ("Techno", "DANCE", "130", 50, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {clap, "....|....|....|x..."},
          {openHat, "..x.|..x.|..x.|..x."},
          {rim, "..x.|.x..|x..x|..x."},
          {cymbal, "x.x.|x.x.|x.x.|x.x."},
          {snare, "....|....|....|zzzz"}});
    add ("Disco", "DANCE", "118", 50, sixteenth,
         {{kick, "x...|x...|x...|x..."},
          {snare, "....|x...|....|xzzZ"},
          {openHat, "..X.|..X.|..X.|..X."},
          {closedHat, "xxxx|xxxx|xxxx|xxxx"},
          {perc, "....|x...|....|x..."}});
    add ("Breakbeat", "DANCE", "132", 50, sixteenth,
         {{kick, "x.x.|....|..xx|...."},
          {snare, "....|x..o|.o..|x..o"},
          {closedHat, "x.x.|x.x.|x.x.|x.x."},
          {cymbal, "....|....|....|...z"}});
    add ("Drum & Bass", "DANCE", "172", 50, sixteenth,
         {{kick, "x...|....|..x.|...."},
          {snare, "....|x...|..z.|x.zZ"},
          {closedHat, "x.x.|x.x.|x.x.|x.x."},
          {openHat, "....|....|....|..?."}});

    // LOFI & FADED
    add ("Lofi Crawl", "LOFI & FADED", "76", 66, sixteenth,
         {{kick, "x...|..x.|..x.|...."},
          {snare, "....|x...|....|x..."},
          {closedHat, "xoxo|xoxo|xoxo|xox?"},
          {rim, "....|....|...o|...."}});
    add ("Tape Dust", "LOFI & FADED", "82", 62, sixteenth,
         {{kick, "x...|...x|..x.|..?."},
          {snare, "....|x...|....|x..."},
          {closedHat, "x.x.|x.x?|x.x.|x.x."},
          {perc, "..x.|..x.|..x.|..x."}});
    add ("Bossa Box", "LOFI & FADED", "120", 50, sixteenth,
         {{kick, "x..x|x..x|x..x|x..x"}, {rim, "x..x|..x.|..x.|x..."}, {closedHat, "x.x.|x.x.|x.x.|x.x."}});
    add ("Faded Waltz", "LOFI & FADED", "88", 58, sixteenth,
         {{kick, "x...|....|...."}, {snare, "....|x..o|x..."}, {closedHat, "x.xo|x.x.|x.x."}});

    return beats;
}

// Separators are skipped without using up a step, so "x...|x..." and "x...x..." give the same
// steps.
bool isSeparator (juce::juce_wchar c) noexcept
{
    return c == ' ' || c == '|';
}

struct StepCharacter
{
    juce::juce_wchar character;
    // Brace order is velocity, repeat, probability, condition, as the table below writes it.
    Step step; // velocity, repeat, probability, condition; offsets stay 0
};

// Upper-case letters raise velocity to 127; 'f', 'F' and the digits 2 to 4 set the repeat field.
// Any character not listed, '.' included, becomes an empty step through stepFor.
constexpr StepCharacter stepAlphabet[] = {
    {'x', {100, 0, 100, 0}}, {'X', {127, 0, 100, 0}}, {'o', {60, 0, 100, 0}},  {'f', {100, 1, 100, 0}},
    {'F', {127, 1, 100, 0}}, {'2', {100, 2, 100, 0}}, {'3', {100, 3, 100, 0}}, {'4', {100, 4, 100, 0}},
    {'?', {100, 0, 50, 0}},  {'z', {100, 0, 100, 1}}, {'Z', {127, 0, 100, 1}}, {'n', {100, 0, 100, 2}},
};

/** What one step character means; anything outside the alphabet is an empty step. */
Step stepFor (juce::juce_wchar c) noexcept
{
    // A linear scan of twelve entries; the first matching character wins.
    for (const auto& entry : stepAlphabet)
        if (entry.character == c)
            return entry.step;
    // A default-constructed Step is the empty step, and the caller still counts it as a position,
    // so '.' keeps later hits in place.
    return {};
}

} // namespace

const std::vector<BeatDef>& factoryBeats()
{
    // Built on the first call only. C++ runs a function-local static's initialisation once even
    // when the first calls arrive together, and the returned reference stays valid for the rest of
    // the program.
    static const std::vector<BeatDef> beats = buildFactoryBeats();
    return beats;
}

// Only the swing, resolution, name and rows are read here. The tempo text and the category are
// left for callers to use.
Pattern beatToPattern (const BeatDef& beat)
{
    Pattern pattern;
    pattern.swing = beat.swing;
    pattern.stepSize = beat.resolution;
    pattern.name = beat.name;

    // The longest row, counted in steps, sets the length that every row of the pattern shares.
    int longest = 0;
    for (const auto& row : beat.rows)
    {
        // clampPad keeps an out-of-range pad inside the steps array. Two rows that map to the same
        // pad both write from step 0, so the later row overwrites the earlier one over its own
        // length.
        auto& steps = pattern.steps[(size_t) clampPad (row.pad)];
        int count = 0;
        for (auto p = row.steps.getCharPointer(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (isSeparator (c))
                continue;
            // Steps past maxSteps are dropped but still counted, so an overlong row is cut back by
            // the clamp below instead of writing out of bounds.
            if (count < maxSteps)
                steps[(size_t) count] = stepFor (c);
            ++count;
        }
        longest = std::max (longest, count);
    }

    // For example, "x...|x...|x...|x..." counts 16 and gives length 16. A beat with no rows, or
    // rows holding only separators, counts 0, which is raised to 1. Rows shorter than the longest
    // keep the Pattern's initial steps beyond their own count.
    pattern.length = juce::jlimit (1, maxSteps, longest);
    return pattern;
}

// Matches the name exactly with juce::String equality. An unknown name falls back to the first
// beat, "Four on the Floor", so callers always get a valid reference; the list is never empty.
const BeatDef& findFactoryBeat (const juce::String& name)
{
    const auto& beats = factoryBeats();
    for (const auto& beat : beats)
        if (beat.name == name)
            return beat;
    return beats.front();
}

} // namespace bexil

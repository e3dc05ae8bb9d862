/*
 * Tests chain editing in two layers. First come the pure `chainedit` functions, the drag helpers
 * and the summary text, with no editor involved; random edit sequences are checked against a small
 * reference model written in this file. Then `ChainEditorTest` opens an editor with the chain
 * overlay showing and drives the overlay with synthetic mouse events, menu choices and parameter
 * changes. Each test reads its results back from the processor's chain, its parameters, the
 * display message, the overlay's selection or the areas it repaints.
 */
#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "MenuReading.h"
#include "MouseEvents.h"

#include <random>

namespace bexil::test
{
namespace
{

// Turns a braced list into a vector, so tables can write chains inline and compare them with
// `EXPECT_EQ`.
std::vector<ChainSlot> chainOf (std::initializer_list<ChainSlot> slots)
{
    return slots;
}

// An independent model of the edits: positions through std::rotate, bounds written out longhand.
void referenceMove (std::vector<ChainSlot>& v, int from, int to)
{
    const int n = (int) v.size();
    // An out-of-range index on either side leaves the vector unchanged, so the random test can
    // pass indices of -1 and n.
    if (from < 0 || to < 0 || from >= n || to >= n)
        return;
    // Moving slot 1 to 3 in [a,b,c,d] rotates [b,c,d] left by one to give [a,c,d,b]; moving 3 to 1
    // rotates it right by one to give [a,d,b,c].
    if (from < to)
        std::rotate (v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
    else
        std::rotate (v.begin() + to, v.begin() + from, v.begin() + from + 1);
}

TEST (ChainEdits, RandomEditSequencesMatchAReferenceModel)
{
    // A fixed seed makes every run repeat the same 200 × 60 edits, so a failure reported with its
    // run, step and op can be replayed.
    std::mt19937 random (1234);
    auto pick = [&random] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    for (int run = 0; run < 200; ++run)
    {
        std::vector<ChainSlot> chain, model;
        for (int step = 0; step < 60; ++step)
        {
            const int n = (int) model.size();
            // The slot is drawn from -1 to n, so one index below the chain and one past its end
            // get tested; the model applies nothing for those.
            const int slot = pick (-1, n); // one past either end, too
            // Ops 4 to 7 all fall through to the default branch, so about half the steps exercise
            // menu results.
            const int op = pick (0, 7);
            switch (op)
            {
                case 0:
                {
                    const int p = pick (0, 31);
                    chainedit::append (chain, p);
                    // The model appends only below 32 slots, matching the cap asserted after each
                    // step.
                    if (n < 32)
                        model.push_back ({p, 1, false});
                    break;
                }
                case 1:
                {
                    const int to = pick (-1, n);
                    chainedit::move (chain, slot, to);
                    referenceMove (model, slot, to);
                    break;
                }
                case 2:
                {
                    const int delta = pick (-40, 40);
                    chainedit::addRepeats (chain, slot, delta);
                    if (slot >= 0 && slot < n)
                        model[(size_t) slot].repeats = std::clamp (model[(size_t) slot].repeats + delta, 1, 32);
                    break;
                }
                case 3:
                    chainedit::toggleFill (chain, slot);
                    if (slot >= 0 && slot < n)
                        model[(size_t) slot].fill = !model[(size_t) slot].fill;
                    break;
                default:
                {
                    // Each pick is one of eight menu codes. The model below treats 117 as setting
                    // pattern 17 and 208 as setting 8 repeats.
                    const int result = std::array{1, 2, 3, 4, 5, 6, 117, 208}[(size_t) pick (0, 7)];
                    const int insert = pick (0, 31);
                    chainedit::applyMenuResult (chain, slot, result, insert);
                    // A menu result for a slot outside the chain changes nothing in the model.
                    if (slot < 0 || slot >= n)
                        break;
                    auto& s = model[(size_t) slot];
                    if (result == 1)
                        s.fill = !s.fill;
                    else if (result == 2 && slot > 0)
                        referenceMove (model, slot, slot - 1);
                    else if (result == 3 && slot < n - 1)
                        referenceMove (model, slot, slot + 1);
                    else if (result == 4 && n < 32)
                        model.insert (model.begin() + slot + 1, s);
                    else if (result == 5 && n < 32)
                        model.insert (model.begin() + slot, ChainSlot{insert, 1, false});
                    else if (result == 6)
                        model.erase (model.begin() + slot);
                    else if (result == 117)
                        s.pattern = 17;
                    else if (result == 208)
                        s.repeats = 8;
                }
            }
            // `ASSERT` ends the test at the first divergence, so one wrong edit isn't followed by
            // dozens of knock-on failures.
            ASSERT_EQ (chain, model) << "run " << run << " step " << step << " op " << op;
            ASSERT_LE (chain.size(), 32u);
        }
    }
}

TEST (ChainEdits, MenuResultsSayWhichSlotToSelect)
{
    const auto three = chainOf ({{0, 1, false}, {1, 2, false}, {2, 3, true}});
    struct Case
    {
        int slot, result, selected;
    };
    // The returned slot follows the edited slot. Moving slot 1 left selects 0, while at slot 0 it
    // stays 0. Duplicating slot 1 selects the copy at 2, and inserting selects the new slot at 1.
    // Removing slot 1 selects whatever is now at 1. An out-of-range slot, 5, comes back unchanged.
    for (const auto c : {Case{1, 2, 0}, Case{0, 2, 0}, Case{1, 3, 2}, Case{2, 3, 2}, Case{1, 4, 2}, Case{1, 5, 1},
                         Case{1, 6, 1}, Case{1, 1, 1}, Case{5, 6, 5}})
    {
        auto chain = three;
        EXPECT_EQ (chainedit::applyMenuResult (chain, c.slot, c.result, 9), c.selected)
            << "slot " << c.slot << " result " << c.result;
    }

    // A chain of 32 slots refuses insert, duplicate and append alike.
    std::vector<ChainSlot> full (32, ChainSlot{3, 1, false});
    const auto before = full;
    chainedit::applyMenuResult (full, 4, chainedit::insertItem, 7);
    chainedit::applyMenuResult (full, 4, chainedit::duplicateItem, 7);
    chainedit::append (full, 7);
    EXPECT_EQ (full, before) << "a full chain takes nothing more";
}

TEST (ChainDrag, ThresholdsAndRepeats)
{
    struct Case
    {
        int dx, dy;
        ChainDragMode mode;
    };
    // The rows pin the thresholds: 5 px vertically stays None while 6 px up becomes Repeats.
    // Horizontally, 10 px stays None and 11 px becomes Move. The diagonal (6,6) counts as Repeats
    // but (7,6) as None.
    for (const auto c :
         {Case{0, 5, ChainDragMode::None}, Case{0, -5, ChainDragMode::None}, Case{0, -6, ChainDragMode::Repeats},
          Case{6, 6, ChainDragMode::Repeats}, Case{7, 6, ChainDragMode::None}, Case{10, 0, ChainDragMode::None},
          Case{-11, 0, ChainDragMode::Move}, Case{11, 11, ChainDragMode::Repeats}})
        EXPECT_EQ (chainDragModeFor (c.dx, c.dy), c.mode) << c.dx << ", " << c.dy;

    struct Repeats
    {
        int start, dy, expected;
    };
    // Dragging up adds repeats and dragging down removes them, clamped to 1 to 32. For example, 4
    // dragged 19 px down gives 3, and 30 dragged 100 px up stops at 32.
    for (const auto c :
         {Repeats{1, -6, 1}, Repeats{1, -15, 2}, Repeats{4, 19, 3}, Repeats{2, 40, 1}, Repeats{30, -100, 32}})
        EXPECT_EQ (chainDragRepeats (c.start, c.dy), c.expected) << c.start << " " << c.dy;
}

TEST (ChainSummary, CountsBarsAndTime)
{
    // Sixteen steps of a quarter beat at a quarter bar per beat make 1 bar; the triplet lambda
    // gives 16 × 1/6 × 0.25 ≈ 0.67 bars.
    const auto sixteenths = [] (int) { return 16 * 0.25 * 0.25; };
    const auto triplets = [] (int) { return 16 * (1.0 / 6.0) * 0.25; };
    struct Case
    {
        std::vector<ChainSlot> chain;
        std::function<double (int)> bars;
        double bpm;
        const char* text;
    };
    // Worked times: 2 bars at 120 BPM is 8 beats, 4 s, shown as "0:04". 40 bars at 90 BPM is 160
    // beats, about 106.7 s, shown as "1:46". At 5 BPM the tempo counts as 20, so 4 beats take 12
    // s.
    const std::vector<Case> cases{
        {{}, sixteenths, 120.0, "EMPTY"},
        {chainOf ({{0, 2, false}}), sixteenths, 120.0, "1 SLOT  2 BARS  0:04"},
        {chainOf ({{0, 1, false}}), triplets, 120.0, "1 SLOT  0.7 BARS  0:01"},
        {chainOf ({{0, 32, false}, {1, 8, true}}), sixteenths, 90.0, "2 SLOTS  40 BARS  1:46"},
        {chainOf ({{0, 1, false}}), sixteenths, 5.0, "1 SLOT  1 BARS  0:12"}, // never below 20 BPM
    };
    for (const auto& c : cases)
        EXPECT_EQ (chainSummary (c.chain, c.bars, c.bpm), c.text);
}

// Every test here starts with an editor open and the overlay shown, so the overlay's mouse
// handlers and layout are live.
class ChainEditorTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        openEditor();
        editor->showChainEditor (true);
    }

    ChainEditor& chain() { return editor->chainEditor; }
    juce::Point<int> centreOf (int slot) { return chain().slotRect (slot).getCentre(); }
    // The raw parameter value counts as on above 0.5.
    bool chainParameter() { return processor->parameters.getRawParameterValue ("chain")->load() > 0.5f; }
    juce::String message() { return editor->display.message; }

    void press (juce::Point<int> at, juce::ModifierKeys mods = leftButton)
    {
        chain().mouseDown (mouseWith (chain(), at, mods));
    }
    // The press position is passed as the event's mouse-down point, so the overlay measures the
    // drag distance from where the press began.
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        chain().mouseDrag (mouseWith (chain(), to, leftButton, from));
    }
    void release (juce::Point<int> at) { chain().mouseUp (mouseWith (chain(), at, {})); }
};

TEST_F (ChainEditorTest, CellsLieOnTheirGridAndTheAddCellAppends)
{
    // Slot 0 at (12, 44) and slot 17 at (88, 124) give a column pitch of 76 px and a row pitch of
    // 80 px. Slot 0 spans x 12 to 81 and y 44 to 117, so (82, 50) falls in the gap.
    EXPECT_EQ (chain().slotRect (0), juce::Rectangle<int> (12, 44, 70, 74));
    EXPECT_EQ (chain().slotRect (17), juce::Rectangle<int> (88, 124, 70, 74));
    EXPECT_EQ (chain().slotAt ({82, 50}), -1) << "gaps belong to no cell";
    EXPECT_EQ (chain().slotAt ({81, 117}), 0);

    ASSERT_FALSE (chainParameter());
    // Clicking the add cell of an empty chain appends the current pattern, here 10, with 1 repeat.
    processor->selectPattern (10);
    press (centreOf (0));
    EXPECT_EQ (processor->getChain(), chainOf ({{10, 1, false}}));
    EXPECT_EQ (message(), "B3 ADDED (SLOT 1): DRAG UP = REPEATS");
    EXPECT_TRUE (chainParameter()) << "the first slot starts song mode";

    // With the switch turned off again, a second added slot must not turn it back on.
    processor->parameters.getParameter ("chain")->setValueNotifyingHost (0.0f);
    chain().addPattern (3);
    EXPECT_FALSE (chainParameter()) << "later slots leave it alone";

    // While the overlay shows, a pattern button appends to the chain rather than queueing, and the
    // selection moves to the new slot.
    editor->queuePattern (5); // a pattern button while the overlay shows
    EXPECT_EQ (processor->getChain().back().pattern, 5);
    EXPECT_EQ (chain().selectedSlot, 2);

    // Thirty-two default slots fill the chain, so the next add is refused and the count stays at
    // 32.
    processor->setChain (std::vector<ChainSlot> (32, ChainSlot{}));
    chain().addPattern (4);
    EXPECT_EQ (message(), "THE CHAIN IS FULL (32 SLOTS)");
    EXPECT_EQ (processor->chainCount.load(), 32);
}

TEST_F (ChainEditorTest, DragsSetRepeatsOrMoveAndAClickLoadsThePattern)
{
    processor->setChain (chainOf ({{0, 1, false}, {1, 1, false}, {2, 1, false}}));
    const auto at = centreOf (0);

    // The first drag stays within the 5 px dead zone; the 25 px one reaches 3 repeats. After that
    // the horizontal 60 px must not start a move.
    press (at);
    drag (at, at + juce::Point<int> (0, -5));
    EXPECT_EQ (processor->getChain()[0].repeats, 1);
    drag (at, at + juce::Point<int> (0, -25));
    EXPECT_EQ (processor->getChain()[0].repeats, 3);
    drag (at, at + juce::Point<int> (60, -25)); // the mode stays Repeats for the whole press
    EXPECT_EQ (processor->getChain()[0].pattern, 0);
    release (at);

    press (at);
    // Slot 20 is past the last slot, so the dragged slot goes to the end and the selection follows
    // it to index 2.
    drag (at, centreOf (20)); // a free cell: to the end
    EXPECT_EQ (processor->getChain(), chainOf ({{1, 1, false}, {2, 1, false}, {0, 3, false}}));
    EXPECT_EQ (chain().selectedSlot, 2);
    drag (at, {82, 50}); // over a gap nothing moves
    EXPECT_EQ (processor->getChain()[2].pattern, 0);
    release (centreOf (20));
    EXPECT_EQ (processor->currentPatternIndex.load(), 0) << "a drag never loads";

    // Slot 1 now holds pattern 2 after the move, and a click without a drag loads it.
    press (centreOf (1));
    release (centreOf (1));
    EXPECT_EQ (processor->currentPatternIndex.load(), 2);

    // A chain slot of 0 marks the chain as playing, so a click only changes the selection.
    processor->statusChainSlot.store (0);
    press (centreOf (0));
    release (centreOf (0));
    EXPECT_EQ (processor->currentPatternIndex.load(), 2) << "while the chain plays a click only selects";
    EXPECT_EQ (chain().selectedSlot, 0);
}

TEST_F (ChainEditorTest, DoubleClickAndWheel)
{
    processor->setChain (chainOf ({{0, 32, false}}));
    // A double-click toggles the fill flag, and the message reports the new state each time.
    chain().mouseDoubleClick (mouseWith (chain(), centreOf (0)));
    EXPECT_TRUE (processor->getChain()[0].fill);
    EXPECT_EQ (message(), "SLOT 1: FILL ON ITS LAST BAR");
    chain().mouseDoubleClick (mouseWith (chain(), centreOf (0)));
    EXPECT_EQ (message(), "SLOT 1: NO FILL");

    juce::MouseWheelDetails wheel{};
    // At 32 repeats an upward wheel step is clamped; a downward one takes one off; a tiny delta
    // changes nothing.
    wheel.deltaY = 0.5f;
    chain().mouseWheelMove (mouseWith (chain(), centreOf (0)), wheel);
    EXPECT_EQ (processor->getChain()[0].repeats, 32);
    wheel.deltaY = -0.5f;
    chain().mouseWheelMove (mouseWith (chain(), centreOf (0)), wheel);
    EXPECT_EQ (processor->getChain()[0].repeats, 31);
    wheel.deltaY = 0.00001f;
    chain().mouseWheelMove (mouseWith (chain(), centreOf (0)), wheel);
    EXPECT_EQ (processor->getChain()[0].repeats, 31);
}

TEST_F (ChainEditorTest, SlotMenuItemsAndResults)
{
    MenuCatcher menus;
    Pattern hit;
    // A hit at step 63 makes pattern 9 count as not empty even past its length, which the menu
    // marks.
    hit.steps[0][63].velocity = 90; // beyond the length still counts
    processor->writeLivePattern (9, hit);
    processor->setChain (chainOf ({{9, 4, true}, {1, 2, false}}));
    // Pattern 3 is the current one, so the insert item is labelled with it.
    processor->selectPattern (3);

    press (centreOf (0), rightButton);
    ASSERT_EQ (menus.opened, 1);
    EXPECT_EQ (menus.lines[0], juce::String ("# SLOT 1:  B2  ") + juce::String::charToString (0xd7) + "4");
    EXPECT_EQ (menus.linesFrom ("> Bank B", 3),
               juce::StringArray ({"  > Bank B [x]", "    108 B1  (empty)", "    109 B2 [x]"}));
    EXPECT_TRUE (menus.lines.contains ("  204 " + juce::String::charToString (0xd7) + "4 [x]"));
    EXPECT_EQ (menus.linesFrom ("1 Fill", 9),
               juce::StringArray ({"1 Fill on its last bar [x]", "---", "2 Move left (off)", "3 Move right",
                                   "4 Duplicate", "5 Insert A4 before this", "---", "6 Remove"}));

    // The selected pattern changes after the menu opened, but insert still adds pattern 3, the one
    // its label named.
    processor->selectPattern (20); // the item inserts what its label said
    menus.choose (chainedit::insertItem);
    EXPECT_EQ (processor->getChain()[0], (ChainSlot{3, 1, false}));

    press (centreOf (2), rightButton);
    // Choosing 0 means the menu was dismissed, so the chain keeps its 3 slots.
    menus.choose (0);
    EXPECT_EQ (processor->getChain().size(), 3u);
    menus.choose (chainedit::removeItem);
    EXPECT_EQ (processor->getChain().size(), 2u);
    EXPECT_EQ (chain().selectedSlot, 1) << "the selection moves back onto the new last slot";

    press (centreOf (1), rightButton);
    // The chain is emptied while the menu is open, so duplicate finds no slot and the selection is
    // cleared to -1.
    processor->setChain ({}); // the host restored a state meanwhile
    menus.choose (chainedit::duplicateItem);
    EXPECT_TRUE (processor->getChain().empty());
    EXPECT_EQ (chain().selectedSlot, -1);

    processor->setChain (std::vector<ChainSlot> (32, ChainSlot{}));
    press (centreOf (31), rightButton);
    // On a full chain the menu still shows duplicate and insert, but marked off.
    EXPECT_TRUE (menus.lines.contains ("4 Duplicate (off)"));
    EXPECT_EQ (menus.linesFrom ("5 Insert", 1)[0], "5 Insert C5 before this (off)");
}

TEST_F (ChainEditorTest, ItsLinesFollowTheChainSwitchAndThePatternsAtOnce)
{
    processor->setChain (chainOf ({{0, 2, false}}));
    processor->parameters.getParameter ("chain")->setValueNotifyingHost (1.0f);
    editor->mouseButtonDown = [] { return false; };
    editor->timerCallback();
    // The recorder stands in as the overlay's cached image and collects every repaint area.
    // `taken` drains those areas so each check sees only its own repaints.
    auto* recorder = new RepaintRecorder (chain().getLocalBounds());
    chain().setCachedComponentImage (recorder); // the overlay owns it
    const auto taken = [recorder]
    {
        auto areas = std::move (recorder->areas);
        recorder->areas.clear();
        return areas;
    };

    // Where "CHAIN IS OFF - TURN IT ON TO PLAY IT" goes (its box, clear of the summary's text): drawn or not.
    const juce::Rectangle<int> offLine (650, 9, 330, 24);
    // Renders the overlay and reports whether any pixel in the box differs by more than 24 from
    // the box's top-left pixel, that is, whether the off line was drawn.
    const auto offLineDrawn = [this, offLine]
    {
        const auto image = renderComponent (chain());
        const auto plain = image.getPixelAt (offLine.getX(), offLine.getY());
        for (int y = offLine.getY(); y < offLine.getBottom(); ++y)
            for (int x = offLine.getX(); x < offLine.getRight(); ++x)
                if (!colourNear (image.getPixelAt (x, y), plain, 24))
                    return true;
        return false;
    };
    ASSERT_FALSE (offLineDrawn());

    auto& chainPill = editor->patternPanel.chainPill;
    const struct
    {
        const char* what;
        std::function<void()> change;
        bool drawn;
    } switches[] = {
        {"the host turns it off",
         [this] { processor->parameters.getParameter ("chain")->setValueNotifyingHost (0.0f); }, true},
        {"the host turns it on", [this] { processor->parameters.getParameter ("chain")->setValueNotifyingHost (1.0f); },
         false},
        {"the CHAIN pill turns it off",
         [&chainPill]
         {
             // A real click toggles the pill before `onClick` runs, so the state is set first to
             // match.
             chainPill.setToggleState (false, juce::dontSendNotification); // a click toggles first
             chainPill.onClick();
         },
         true},
    };
    for (const auto& row : switches)
    {
        taken();
        row.change();
        // The off line must be repainted as soon as the switch changes, with no timer tick in
        // between.
        EXPECT_TRUE (anyCovers (taken(), offLine)) << row.what << ": repainted before the next tick";
        EXPECT_EQ (offLineDrawn(), row.drawn) << row.what;
    }

    // The summary sums the lengths of the chain's patterns and times them at the tempo; the add cell names the
    // current pattern. Each follows whatever changes it.
    const auto summary = juce::Rectangle<int> (432, 9, 200, 24);
    // Applies a change, runs one timer tick and returns what was repainted, so each check sees
    // only that change's repaints.
    const auto ticked = [&] (std::function<void()> change)
    {
        taken();
        change();
        editor->timerCallback();
        return taken();
    };
    EXPECT_TRUE (anyCovers (ticked ([this] { editor->patternPanel.longerPill.onClick(); }), summary)) << "length";
    EXPECT_TRUE (anyCovers (ticked ([this] { processor->statusBpm = 60.0; }), summary)) << "tempo";
    // With one slot in the chain, the add cell is slot 1, and it names the current pattern.
    EXPECT_TRUE (anyCovers (ticked ([this] { processor->currentPatternIndex = 5; }), chain().slotRect (1)))
        << "a pattern note from the host";
    const auto restored = [this] { processor->setChain (chainOf ({{3, 1, false}})); };
    EXPECT_TRUE (anyCovers (ticked (restored), chain().slotRect (0))) << "a chain the host restored";
    // A tick with no change must repaint nothing.
    EXPECT_TRUE (ticked ([] {}).empty()) << "nothing changed, nothing repainted";
}

TEST_F (ChainEditorTest, ChainPillsFollowTheHostWithoutClicking)
{
    // Parameter changes from the host update both pills with no click on them.
    processor->parameters.getParameter ("chainloop")->setValueNotifyingHost (1.0f);
    processor->parameters.getParameter ("chain")->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (chain().loopPill.getToggleState());
    EXPECT_TRUE (chain().chainOnPill.getToggleState());

    // Clearing the chain reports it on the display; closing hides the overlay.
    chain().clearPill.onClick();
    EXPECT_EQ (message(), "CHAIN CLEARED");
    chain().closePill.onClick();
    EXPECT_FALSE (chain().isVisible());
}

} // namespace
} // namespace bexil::test

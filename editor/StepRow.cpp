/*
 * Shows the selected drum's steps for one sixteen-step page of the current pattern and turns
 * clicks and drags on its keys into step edits. Lane pills pick, through the editor, what a key
 * edits, and page pills pick which page is shown. resized fixes keyArea, and keyRect and keyAt map
 * between key indices and pixels inside it. A press records the pattern slot, drum, lane and page,
 * and every later drag writes there until mouseUp clears pressedKey. Each write goes through
 * pattern.setStep and is followed by editor.refreshViews.
 */
#include "editor/StepRow.h"

#include "editor/BexilEditor.h"
#include "editor/Drawing.h"
#include "editor/Look.h"
#include "editor/PatternEditing.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace bexil
{

namespace
{
// Keys per page: a key's step is key + 16 * page throughout.
constexpr int keys = 16;
// Four pages of sixteen, so steps 1 to 64 can be shown.
constexpr int pages = 4;

// Label, tooltip and pill width in pixels for one lane.
struct LaneInfo
{
    const char* text;
    const char* tooltip;
    int cellWidth;
};

// Entry i labels lane i, the index that its pill hands to editor.selectLane and that the mouse and
// paint code cast to StepLane.
const LaneInfo laneInfo[numStepLanes] = {
    {"TRIG", "Click a key to switch that step on or off (Shift = accent). Drag to paint.", 76},
    {"ACCENT", "Click to cycle a step between normal, accent and soft.", 76},
    {"FLAM / ROLL", "Click to cycle: flam, roll x2, x3, x4, off.", 100},
    {"CHANCE", "Click to cycle the chance a step plays: 75, 50, 25, 100%. Drag for fine values.", 76},
    {"FILL", "Click to cycle: plays always, only in fills, never in fills.", 76},
    {"TUNE", "Drag a key up or down to retune just that step. Double-click resets.", 76},
    {"DECAY", "Drag a key up or down to make that hit longer or shorter. Double-click resets.", 76},
};
} // namespace

StepRow::StepRow (BexilEditor& owner) : editor (owner)
{
    for (int i = 0; i < numStepLanes; ++i)
    {
        auto* pill = lanePills.add (new Pill (laneInfo[i].text));
        pill->setTooltip (laneInfo[i].tooltip);
        pill->onClick = [this, i] { editor.selectLane (i); };
        addAndMakeVisible (pill);
    }

    for (int j = 0; j < pages; ++j)
    {
        // The page's step range, one-based: for j = 2 this is "33-48".
        const auto text = juce::String (16 * j + 1) + "-" + juce::String (16 * j + 16);
        auto* pill = pagePills.add (new Pill (text));
        pill->setTooltip ("Show steps " + text);
        pill->onClick = [this, j] { editor.setPage (j); };
        // Added hidden: updatePagePills shows them only when the pattern spans more than one page.
        addChildComponent (pill);
    }
}

//==============================================================================
void StepRow::resized()
{
    auto area = juce::Rectangle<int> (12, 10, getWidth() - 24, getHeight() - 20);
    // Every removal below is capped by what is left, so a component too small for the layout gets
    // empty rectangles rather than negative ones.
    auto pillRow = area.removeFromTop (std::min (26, area.getHeight()));

    // Taken from the right starting with the last page, so the pills read in page order from left
    // to right. Each gets a 64 px cell narrowed by 3 px on both sides.
    for (int j = pages; --j >= 0;)
        pagePills[j]->setBounds (pillRow.removeFromRight (std::min (64, pillRow.getWidth())).reduced (3, 0));

    pillRow.removeFromLeft (std::min (64, pillRow.getWidth()));
    // The lane pills follow a 64 px gap, left to right, each in its own cell width.
    for (int i = 0; i < numStepLanes; ++i)
        lanePills[i]->setBounds (
            pillRow.removeFromLeft (std::min (laneInfo[i].cellWidth, pillRow.getWidth())).reduced (3, 0));

    // A 12 px gap under the pills; the rest is where the keys go.
    area.removeFromTop (std::min (12, area.getHeight()));
    keyArea = area;
}

float StepRow::keyWidth() const noexcept
{
    // 90 px are the fifteen 6 px gaps between sixteen keys. A key area 986 px wide gives keys of
    // (986 - 90) / 16 = 56 px.
    return (float) (keyArea.getWidth() - 90) / (float) keys;
}

juce::Rectangle<int> StepRow::keyRect (int key) const noexcept
{
    const float kw = keyWidth();
    // Key k starts k * (width + 6) px from the left of the key area. With 56 px keys, key 3 starts
    // 186 px in.
    return {juce::roundToInt ((kw + 6.0f) * (float) key + (float) keyArea.getX()), keyArea.getY(),
            juce::roundToInt (kw), keyArea.getHeight()};
}

int StepRow::keyAt (juce::Point<int> p) const noexcept
{
    // Points above or below the key area hit nothing; a negative height counts as zero.
    if (p.y < keyArea.getY() || p.y >= keyArea.getY() + std::max (keyArea.getHeight(), 0))
        return -1;
    // A key's hit span is one key plus one gap, starting 3 px left of the key, so each gap is
    // split between its neighbours. With 56 px keys, key 1 (left edge 62) takes 59 to 120.
    const int reach = std::max (juce::roundToInt (keyWidth()) + 6, 0);
    for (int i = 0; i < keys; ++i)
    {
        const int left = keyRect (i).getX();
        if (p.x >= left - 3 && p.x < left + reach - 3)
            return i;
    }
    return -1;
}

//==============================================================================
void StepRow::mouseDown (const juce::MouseEvent& e)
{
    const int key = keyAt (e.getPosition());
    const int slot = editor.currentPattern();
    const int page = editor.viewedPage;
    auto& pattern = editor.processor.patterns[(size_t) slot];
    // Keys past the pattern's length take no presses; the length is read atomically here and on
    // every later use.
    if (key < 0 || key + 16 * page >= pattern.length.load())
        return;

    // The gesture's targets are fixed now. A paint velocity of -1 means no trig painting, and the
    // drum and lane indices are clamped into range.
    pressedKey = key;
    dragStartY = e.getPosition().y;
    paintVelocity = -1;
    gestureSlot = slot;
    gesturePage = page;
    gestureDrum = std::clamp (editor.selectedDrum, 0, patternRows - 1);
    gestureLane = std::clamp (editor.selectedLane, 0, numStepLanes - 1);
    editor.beginEdit();

    const int step = key + 16 * page;
    // pressStepKey works out the new step from the lane, the current step and the right button and
    // Shift state. It also returns the drag base, a paint velocity and an audition value.
    const auto press = pressStepKey ((StepLane) gestureLane, pattern.getStep (gestureDrum, step),
                                     e.mods.isRightButtonDown(), e.mods.isShiftDown());
    // Only the trig lane paints across keys while dragging; the other lanes turn vertical movement
    // into a value change.
    if ((StepLane) gestureLane == StepLane::trig)
        paintVelocity = press.paintVelocity;
    dragBaseValue = press.dragBase;
    // A positive audition value sounds the drum with that value as the press lands.
    if (press.audition > 0)
        editor.processor.pushUiTrigger (gestureDrum, press.audition);

    pattern.setStep (gestureDrum, step, press.step);
    editor.refreshViews();
}

void StepRow::mouseDrag (const juce::MouseEvent& e)
{
    // Nothing is edited while there is no gesture, for example after a press past the pattern's
    // length.
    if (pressedKey < 0)
        return;

    auto& pattern = editor.processor.patterns[(size_t) gestureSlot];

    // Painting gives each key the pointer crosses the press's velocity. A velocity of 0 resets
    // that step to a default Step.
    if ((StepLane) gestureLane == StepLane::trig && paintVelocity >= 0)
    {
        const int key = keyAt (e.getPosition());
        const int step = key + 16 * gesturePage;
        if (key < 0 || step >= pattern.length.load())
            return;
        auto s = pattern.getStep (gestureDrum, step);
        if (paintVelocity > 0)
            s.velocity = (uint8_t) paintVelocity;
        else
            s = Step{};
        pattern.setStep (gestureDrum, step, s);
        editor.refreshViews();
        return;
    }

    // Other lanes keep editing the pressed key. The distance moved upward from the press, positive
    // when the pointer goes up, is applied to the base value taken at the press.
    const int step = pressedKey + 16 * gesturePage;
    auto s = pattern.getStep (gestureDrum, step);
    // The step is written, and the views refreshed, only when dragStepKey reports a change.
    if (dragStepKey ((StepLane) gestureLane, s, dragBaseValue, dragStartY - e.getPosition().y))
    {
        pattern.setStep (gestureDrum, step, s);
        editor.refreshViews();
    }
}

void StepRow::mouseUp (const juce::MouseEvent&)
{
    // Ends the gesture, so later drags are ignored until the next accepted press.
    pressedKey = -1;
}

// Resets the tune or decay offset of the step under the pointer to 0. It reads the editor's
// current pattern, page, drum and lane, not a gesture's.
void StepRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int key = keyAt (e.getPosition());
    const auto lane = (StepLane) editor.selectedLane;
    auto& pattern = editor.processor.patterns[(size_t) editor.currentPattern()];
    const int step = key + 16 * editor.viewedPage;

    // Steps beyond the length ignore presses, and a double-click is one.
    if (key < 0 || step >= pattern.length.load() || (lane != StepLane::tune && lane != StepLane::decay))
        return;

    const int drum = std::clamp (editor.selectedDrum, 0, patternRows - 1);
    auto s = pattern.getStep (drum, step);
    if (lane == StepLane::tune)
        s.tuneOffset = 0;
    else
        s.decayOffset = 0;
    pattern.setStep (drum, step, s);
    editor.refreshViews();
}

//==============================================================================
void StepRow::refresh()
{
    // Lane pills mirror the editor's selection without firing their onClick.
    for (int i = 0; i < numStepLanes; ++i)
        lanePills[i]->setToggleState (i == editor.selectedLane, juce::dontSendNotification);

    updatePagePills();
    for (auto* pill : pagePills)
        pill->repaint();

    // The key area is repainted with 4 px to spare on every side, as each key in playheadMoved is.
    repaint (keyArea.expanded (4));
}

void StepRow::playheadMoved (int from, int to)
{
    updatePagePills();
    // from and to are absolute steps; only those on the viewed page are repainted. On page 1, step
    // 20 is key 4; a negative step, or one on another page, is skipped.
    for (const int step : {from, to})
        if (const int key = step - 16 * editor.viewedPage; step >= 0 && key >= 0 && key < keys)
            repaint (keyRect (key).expanded (4));
}

void StepRow::updatePagePills()
{
    const int length = editor.processor.patterns[(size_t) editor.currentPattern()].length.load();
    // Page count rounds up: a length of 17 gives 2 pages, 16 gives 1.
    const int pageCount = (length + 15) / 16;
    const int playing = editor.processor.statusStep.load();
    // A negative status step leaves no playing page.
    const int playingPage = playing >= 0 ? playing / 16 : -1;

    for (int j = 0; j < pages; ++j)
    {
        auto* pill = pagePills[j];
        // Pills show only for patterns longer than one page, and only for pages inside the length.
        pill->setVisible (pageCount > 1 && j < pageCount);
        pill->setToggleState (j == editor.viewedPage || j == playingPage, juce::dontSendNotification);
        // The playing page blinks only while another page is shown.
        pill->blink = j == playingPage && j != editor.viewedPage;
    }
    updateBlink();
}

void StepRow::updateBlink()
{
    for (auto* pill : pagePills)
        pill->repaintIfOnChanged();
}

void StepRow::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds());

    const int drum = std::clamp (editor.selectedDrum, 0, patternRows - 1);
    g.setColour (padColour (drum));
    drawSpacedText (g, "STEPS", 16.0f, 15.0f, 12.0f, 2.2f);

    const int slot = editor.currentPattern();
    const int lane = std::clamp (editor.selectedLane, 0, numStepLanes - 1);
    const int playing = editor.processor.statusStep.load();
    // Every key is painted, including those past the length, which show dimmed with their number
    // only.
    for (int key = 0; key < keys; ++key)
        paintKey (g, key, slot, drum, lane, editor.viewedPage, playing);
}

void StepRow::paintKey (juce::Graphics& g, int key, int slot, int drum, int lane, int page, int playing)
{
    const auto& pattern = editor.processor.patterns[(size_t) slot];
    const int length = pattern.length.load();
    const int stepSize = pattern.stepSize.load();
    const int s = 16 * page + key;
    // Keys past the length show an empty step and return before any value is drawn.
    const bool inside = s < length;
    const auto step = inside ? pattern.getStep (drum, s) : Step{};
    const int beat = stepBeatIndex (s, stepSize);
    const bool onBeat = stepIsOnBeat (s, stepSize);
    const float level = velocityLevel (step.velocity);
    const bool pressed = key == pressedKey;

    const auto r = keyRect (key).toFloat();
    // The step number takes a band of up to 14 px at the bottom; the face takes the rest above it,
    // less a 4 px gap.
    const float numberHeight = std::min (r.getHeight(), 14.0f);
    g.setFont (uiFont (10.0f, true));
    g.setColour (!inside ? ThemePalette::textDim : onBeat ? ThemePalette::text : ThemePalette::textLabel);
    // Step numbers are shown one-based: step 0 reads "1".
    g.drawText (juce::String (s + 1), r.withTop (r.getBottom() - numberHeight), juce::Justification::centred, false);

    const float faceHeight = std::max (r.getHeight() - numberHeight - 4.0f, 0.0f);
    auto face = r.withHeight (faceHeight);
    juce::Colour textColour;

    // Machine theme: a recessed socket with the key set 4 px inside it; a pressed key's contents
    // move 2 px down.
    if (ThemePalette::isMachine)
    {
        g.setColour (ThemePalette::panelAlt);
        g.fillRoundedRectangle (face, 7.0f);
        face = face.reduced (4.0f);
        drawKey (g, face, inside ? beatColour (beat) : juce::Colour (0xff30353b), pressed);
        if (pressed)
            face = face.translated (0.0f, 2.0f);
        if (!inside)
            return;

        const float cx = face.getX() + face.getWidth() / 2.0f;
        const float fy = face.getY();
        g.setColour (juce::Colour (0xff120606));
        g.fillRoundedRectangle (cx - 9.0f, fy + 8.0f, 18.0f, 9.0f, 2.0f);
        // The LED's glow and colour both scale with the velocity's level; a step with level 0
        // keeps the dark LED.
        if (level > 0.0f)
        {
            g.setColour (withAlphaFactor (ThemePalette::led, 0.3f * level));
            g.fillRoundedRectangle (cx - 14.0f, fy + 4.0f, 28.0f, 17.0f, 4.0f);
            g.setColour (juce::Colour (0xff3a1410).interpolatedWith (ThemePalette::led, level));
            g.fillRoundedRectangle (cx - 7.5f, fy + 9.5f, 15.0f, 6.0f, 1.5f);
        }
        // The playing step gets a ring around its LED.
        if (s == playing)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 217));
            g.drawRoundedRectangle (cx - 11.5f, fy + 5.5f, 23.0f, 14.0f, 3.0f, 1.5f);
        }
        textColour = ThemePalette::keyText;
    }
    else
    {
        if (pressed)
            face = face.reduced (1.0f);
        // Other themes: keys alternate colour by beat. A sounding step blends toward the drum's
        // colour, from 0.25 at the lowest level to 0.9 at level 1.
        auto colour = !inside         ? withAlphaFactor (ThemePalette::panelAlt, 0.5f)
                      : beat % 2 == 0 ? ThemePalette::keyEven
                                      : ThemePalette::keyOdd;
        if (inside && level > 0.0f)
            colour = colour.interpolatedWith (padColour (drum), 0.25f + 0.65f * level);
        g.setColour (colour);
        g.fillRoundedRectangle (face, 7.0f);
        if (ThemePalette::isPaper)
        {
            g.setColour (ThemePalette::line);
            g.drawRoundedRectangle (face.reduced (0.5f), 7.0f, 1.0f);
        }
        if (!inside)
            return;

        // Dark text on keys above half level, where the blended face is bright.
        textColour = level > 0.5f ? juce::Colour (0xff0f1318) : ThemePalette::text;
        g.setColour (level > 0.0f ? juce::Colours::white.withAlpha (0.55f + 0.45f * level) : ThemePalette::off);
        // A level strip near the top: off colour for a silent step, whiter as the level rises.
        g.fillRoundedRectangle (r.getX() + 10.0f, r.getY() + 8.0f, r.getWidth() - 20.0f, 4.0f, 2.0f);
        if (s == playing)
        {
            g.setColour (ThemePalette::text);
            g.drawRoundedRectangle (face.reduced (1.0f), 7.0f, 2.0f);
        }
    }

    // The lane's value area begins 30 px below the face's top, 7 px in from each side and 8 px
    // above its bottom. Its size is clamped at 0 for small keys.
    auto box =
        juce::Rectangle<float> (face.getX() + 7.0f, face.getY() + 30.0f, std::max (face.getWidth() - 14.0f, 0.0f),
                                std::max (face.getHeight() - 38.0f, 0.0f));
    const auto laneKind = (StepLane) lane;
    float value = 0.0f;
    // stepLaneBar says whether the lane shows a bar and gives its value.
    if (stepLaneBar (laneKind, step, value))
    {
        const auto bar = box.removeFromBottom (std::min (5.0f, box.getHeight()));
        g.setColour (juce::Colours::black.withAlpha (0.2f));
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (textColour.withMultipliedAlpha (0.8f));
        // Chance fills from the left by its share of the width.
        if (laneKind == StepLane::chance)
        {
            g.fillRoundedRectangle (bar.withWidth (value * bar.getWidth()), 2.0f);
        }
        else
        {
            // Other bars grow from the centre, right for positive values and left for negative. On
            // a 40 px bar, -0.5 fills the 10 px left of the centre.
            const float half = std::abs (value) * bar.getWidth() / 2.0f;
            const float centre = bar.getCentreX();
            g.fillRoundedRectangle (value >= 0.0f ? centre : centre - half, bar.getY(), half, bar.getHeight(), 2.0f);
        }
    }

    g.setFont (uiFont (12.0f, true));
    g.setColour (textColour);
    g.drawText (stepLaneText (laneKind, step), box, juce::Justification::centred, false);
}

} // namespace bexil

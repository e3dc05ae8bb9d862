/*
 * Draws and edits a 16-column window onto the current pattern's steps, with one row per drum. The
 * hit-test helpers map the mouse to a row and column. mouseDown toggles a step and records the
 * row, slot and page; mouseDrag then paints that result along the row until mouseUp clears
 * dragRow. A right-click builds a step menu, and its result edits the slot captured at the press,
 * as an undo entry of its own. Mute and solo switches are read through raw parameter pointers
 * cached at construction, and paint draws the header and playhead before handing each row to
 * paintRow.
 */
#include "editor/BeatGrid.h"

#include "editor/BexilEditor.h"
#include "editor/Drawing.h"
#include "editor/Look.h"
#include "editor/PatternEditing.h"
#include "editor/PopupMenus.h"
#include "engine/Parameters.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace bexil
{

namespace
{
// Steps shown per page; the page offset elsewhere multiplies by a literal 16, so this count and
// that factor must stay equal.
constexpr int columns = 16;
} // namespace

BeatGrid::BeatGrid (BexilEditor& owner) : editor (owner)
{
    for (int row = 0; row < patternRows; ++row)
    {
        // The pointers are fetched once; an unknown id gives nullptr, which paintRow draws as a
        // switch that is off.
        muteValues[(size_t) row] = editor.processor.parameters.getRawParameterValue (padParamId (row, "mute"));
        soloValues[(size_t) row] = editor.processor.parameters.getRawParameterValue (padParamId (row, "solo"));
    }
}

int BeatGrid::rowHeight() const noexcept
{
    // 30 pixels go to the header and a bottom margin, and the remainder of the division adds to
    // that margin: for a height of 228 and twelve rows, (228 - 30) / 12 = 16.
    return (getHeight() - 30) / patternRows;
}

float BeatGrid::columnWidth() const noexcept
{
    // The cells start at firstCellX (168), leaving 12 pixels on the right: a width of 1248 gives
    // (1248 - 180) / 16 = 66.75 pixels per column.
    return (float) (getWidth() - 180) / (float) columns;
}

int BeatGrid::rowAt (int y) const noexcept
{
    if (y < headerHeight)
        return -1;
    const int h = rowHeight();
    // The h > 0 test avoids dividing by zero on a collapsed component. The clamp hands the bottom
    // margin to the last row: for example, y = 75 with h = 16 gives (75 - 22) / 16 = 3.
    return h > 0 ? std::clamp ((y - headerHeight) / h, 0, patternRows - 1) : patternRows - 1;
}

int BeatGrid::stepAt (int x) const noexcept
{
    if (x < firstCellX)
        return -1;
    const float w = columnWidth();
    // Fractions are truncated: x = 300 with w = 66.75 gives 132 / 66.75 = 1.98, so column 1.
    // Without a usable width, every x maps to the last column.
    return w > 0.0f ? std::clamp ((int) ((float) (x - firstCellX) / w), 0, columns - 1) : columns - 1;
}

juce::Rectangle<int> BeatGrid::cellRect (int row, int column) const noexcept
{
    const float w = columnWidth();
    // Both the left edge and the width are truncated from the fractional column width, so adjacent
    // cells can be a pixel apart or overlap by one.
    return {firstCellX + (int) ((float) column * w), headerHeight + row * rowHeight(), (int) w, rowHeight()};
}

void BeatGrid::repaintStep (int step)
{
    // A negative step, or one on another page, repaints nothing.
    const int column = step - 16 * editor.viewedPage;
    if (step < 0 || column < 0 || column >= columns)
        return;
    // From the playhead's marker above the rows to its shade below them, with a pixel to spare for the rounding.
    const auto cell = cellRect (0, column);
    // The marker is drawn from y 17 and the shade ends at 24 + rows * rowHeight, so this area,
    // ending at 26 + rows * rowHeight, covers both.
    repaint (cell.getX() - 2, 16, cell.getWidth() + 4, patternRows * rowHeight() + 10);
}

//==============================================================================
void BeatGrid::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    // Header clicks start no gesture, so dragRow keeps whatever value it held.
    if (pos.y < headerHeight)
        return;
    const int row = rowAt (pos.y);

    // The name area, left of the mute switch, only selects the drum.
    if (pos.x < muteX)
    {
        editor.selectDrum (row);
        return;
    }

    // The x range 116 to 163 belongs to the switches: below soloX (138) toggles mute and from 138
    // up toggles solo, so the gaps beside the drawn 19-pixel pills count too. Anything from 164 to
    // 167 gets column -1 below and is ignored.
    if (pos.x < deadStripX)
    {
        toggleParameter (row, pos.x >= soloX);
        return;
    }

    const int column = stepAt (pos.x);
    if (column < 0)
        return;

    const int slot = editor.currentPattern();
    const int page = editor.viewedPage;
    const int step = column + 16 * page;
    auto& pattern = editor.processor.patterns[(size_t) slot];
    // Steps past the pattern's length are shown dimmed and cannot be edited.
    if (step >= pattern.length.load())
        return;

    // A right-click pushes no undo and starts no drag; the lambda captures slot, row and step so
    // the result lands where the menu was opened.
    if (e.mods.isRightButtonDown())
    {
        showPopupMenu (buildStepMenu (slot, row, step),
                       juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                       editor.whileOpen<int> ([this, slot, row, step] (int result)
                                              { applyStepMenuResult (slot, row, step, result); }));
        return;
    }

    // beginEdit pushes an undo snapshot only while the editor's flag is clear, so one
    // press-and-drag makes one undo entry.
    editor.beginEdit();
    auto s = pattern.getStep (row, step);
    // A set step is cleared back to a default Step, which also drops its tweaks, and the drag that
    // follows erases. An empty step gets velocity 127 with Shift or 100 without, is auditioned
    // through pushUiTrigger, and the drag then paints that velocity.
    if (s.velocity != 0)
    {
        s = Step{};
        paintVelocity = 0;
    }
    else
    {
        s.velocity = (uint8_t) (e.mods.isShiftDown() ? 127 : 100);
        paintVelocity = s.velocity;
        editor.processor.pushUiTrigger (row, s.velocity);
    }
    pattern.setStep (row, step, s);

    // dragRow >= 0 is what lets mouseDrag act, and lastColumn keeps the pressed cell from being
    // toggled again by the drag.
    dragRow = row;
    lastColumn = column;
    dragSlot = slot;
    dragPage = page;

    if (row != editor.selectedDrum)
        editor.selectDrum (row);
    // This recomputes the editor's view signature, so the timer does not take this edit for a
    // change made behind its back.
    editor.refreshViews();
}

void BeatGrid::mouseDrag (const juce::MouseEvent& e)
{
    const int x = e.getPosition().x;
    // Moving left of the cells leaves lastColumn as it was, so coming back into the same column
    // does not paint it twice.
    if (dragRow < 0 || x < firstCellX)
        return;

    const int column = stepAt (x);
    if (column == lastColumn)
        return;
    lastColumn = column;

    auto& pattern = editor.processor.patterns[(size_t) dragSlot];
    const int step = column + 16 * dragPage;
    if (step >= pattern.length.load())
        return;

    auto s = pattern.getStep (dragRow, step);
    // Painting replaces only the velocity and keeps the step's other tweaks, while erasing resets
    // the whole step. Unlike the press, painting sounds no pad.
    if (paintVelocity != 0)
        s.velocity = (uint8_t) paintVelocity;
    else
        s = Step{};
    pattern.setStep (dragRow, step, s);
    editor.refreshViews();
}

void BeatGrid::mouseUp (const juce::MouseEvent&)
{
    // From here until the next press on a cell, drags are ignored.
    dragRow = -1;
}

void BeatGrid::toggleParameter (int row, bool solo)
{
    // A parameter missing for this id leaves nothing to toggle. Any value above 0.5 counts as on
    // and turns off; anything else turns on. The host is notified so it can record automation.
    if (auto* parameter = editor.processor.parameters.getParameter (padParamId (row, solo ? "solo" : "mute")))
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
    repaint();
}

//==============================================================================
juce::PopupMenu BeatGrid::buildStepMenu (int slot, int row, int step) const
{
    // Clamping keeps a stale or out-of-range slot, row or step from indexing past the arrays. The
    // header below still shows the step number as it was passed in.
    const auto s = editor.processor.patterns[(size_t) std::clamp (slot, 0, numPatterns - 1)].getStep (
        std::clamp (row, 0, patternRows - 1), std::clamp (step, 0, maxSteps - 1));

    juce::PopupMenu menu;
    menu.addSectionHeader (voiceShortName (row) + "  STEP " + juce::String (step + 1));

    // Indexed as texts[id - 1], so this relies on the menu ids running consecutively from 1 in
    // this exact order.
    static const char* const texts[] = {"Normal",        "Accent",       "Soft (ghost)", "Flam",
                                        "Roll x2",       "Roll x3",      "Roll x4",      "Chance 50%",
                                        "Only in fills", "Not in fills", "Reset tweaks", "Clear step"};
    for (int id = stepMenuNormal; id <= stepMenuClear; ++id)
    {
        menu.addItem (id, texts[id - 1], true, stepMenuItemTicked (s, id));
        // The separators fall after Soft, Roll x4 and Not in fills, which splits the items into
        // four groups.
        if (id == stepMenuSoft || id == stepMenuRoll4 || id == stepMenuNotInFills)
            menu.addSeparator();
    }
    return menu;
}

void BeatGrid::applyStepMenuResult (int slot, int row, int step, int result)
{
    // A result of 0 or less means the menu was dismissed: no undo is pushed and nothing changes.
    if (result <= 0)
        return;

    // A menu result is a gesture of its own, and it edits the pattern the menu was opened on, whichever plays now.
    slot = std::clamp (slot, 0, numPatterns - 1);
    row = std::clamp (row, 0, patternRows - 1);
    step = std::clamp (step, 0, maxSteps - 1);
    // The undo entry is pushed for the menu's own slot rather than through beginEdit, so each
    // result is one undo step.
    editor.processor.pushPatternUndo (slot);

    auto& pattern = editor.processor.patterns[(size_t) slot];
    pattern.setStep (row, step, applyStepMenuItem (pattern.getStep (row, step), result));

    // Clearing the flag makes the next click-edit take a fresh snapshot instead of folding into
    // this one.
    editor.undoSnapshotTaken = false;
    editor.refreshViews();
}

//==============================================================================
void BeatGrid::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds());

    const auto& processor = editor.processor;
    const int slot = editor.currentPattern();
    const auto& pattern = processor.patterns[(size_t) slot];
    const int length = pattern.length.load();
    const int stepSize = pattern.stepSize.load();
    const int page = editor.viewedPage;
    // Pages are rounded up: a length of 20 gives (20 + 15) / 16 = 2 pages.
    const int pages = (length + 15) / 16;
    const int rowH = rowHeight();
    const float colW = columnWidth();

    drawTitle (g, "BEAT " + patternSlotName (processor.currentPatternIndex.load()), 14, 6, ThemePalette::accent, 11.5f);

    g.setFont (uiFont (10.5f, true));
    if (pages > 1)
    {
        g.setColour (ThemePalette::textLabel);
        g.drawText ("PAGE " + juce::String (page + 1) + " OF " + juce::String (pages), 80, 6, 80, 12,
                    juce::Justification::centredLeft, false);
    }

    // Beat numbers appear only above columns where stepIsOnBeat holds, counting 1 to 4 through
    // beat % 4, two pixels right of the cell edge.
    for (int c = 0; c < columns; ++c)
    {
        const int s = c + 16 * page;
        int beat = 0;
        if (s >= length || !stepIsOnBeat (s, stepSize, &beat))
            continue;
        // The machine theme colours each beat; the other themes set the first beat of each four in
        // the text colour.
        if (ThemePalette::isMachine)
            g.setColour (beatColour (beat));
        else
            g.setColour (beat % 4 == 0 ? ThemePalette::text : ThemePalette::textLabel);
        g.drawText (juce::String (beat % 4 + 1), 170 + (int) ((float) c * colW), 5, 16, 14,
                    juce::Justification::centredLeft, false);
    }

    // The shade and marker show only when the playing step is on the viewed page.
    const int playing = processor.statusStep.load();
    if (playing >= 16 * page && playing < 16 * page + columns)
    {
        const int x = firstCellX + (int) ((float) (playing - 16 * page) * colW);
        const int w = (int) colW;
        g.setColour (withAlphaFactor (ThemePalette::text, ThemePalette::isPaper ? 0.12f : 0.07f));
        g.fillRoundedRectangle ((float) x - 0.5f, 20.0f, (float) w + 1.0f, (float) (patternRows * rowH + 4), 4.0f);
        g.setColour (ThemePalette::accent);
        g.fillRoundedRectangle ((float) x + 2.5f, 17.0f, (float) w - 5.0f, 3.0f, 1.5f);
    }

    // Rows are drawn after the shade, so a playing cell's background is made translucent in
    // paintRow to let the shade show through.
    for (int row = 0; row < patternRows; ++row)
        paintRow (g, pattern, row, length, stepSize, playing);
}

void BeatGrid::paintRow (juce::Graphics& g, const PatternSlot& pattern, int row, int length, int stepSize, int playing)
{
    const int rowH = rowHeight();
    const float colW = columnWidth();
    const int y = headerHeight + row * rowH;
    const bool selected = row == editor.selectedDrum;
    const auto pad = padColour (row);

    // The selected row gets a pad-tinted band behind it, and every row gets a pad-coloured strip
    // at x 14.
    if (selected)
    {
        g.setColour (withAlphaFactor (pad, ThemePalette::isPaper ? 0.16f : 0.10f));
        g.fillRoundedRectangle (8.0f, (float) y, (float) getWidth() - 16.0f, (float) rowH, 4.0f);
    }
    g.setColour (pad);
    g.fillRoundedRectangle (14.0f, (float) y + 4.0f, 3.0f, (float) rowH - 8.0f, 1.5f);

    g.setFont (uiFont (11.5f, true));
    g.setColour (selected ? ThemePalette::text : ThemePalette::textLabel);
    // The name box runs from x 24 to 116, exactly where the mute switch begins.
    g.drawText (voiceShortName (row), 24, y, 92, rowH, juce::Justification::centredLeft, true);

    // Each switch is a pill 19 pixels wide, fully rounded by h / 2; the mute switch at 116 and the
    // solo switch at 138 leave 3 pixels between them.
    const auto drawSwitch = [&] (int x, bool on, juce::Colour onColour, const char* text)
    {
        const float h = (float) (rowH - 4);
        g.setColour (on ? onColour : ThemePalette::line);
        g.fillRoundedRectangle ((float) x, (float) y + 2.0f, 19.0f, h, h / 2.0f);
        g.setFont (uiFont (9.5f, true));
        g.setColour (on ? ThemePalette::textOnAccent : ThemePalette::textDim);
        g.drawText (text, x, y + 2, 19, rowH - 4, juce::Justification::centred, false);
    };
    const auto* mute = muteValues[(size_t) row];
    const auto* solo = soloValues[(size_t) row];
    drawSwitch (muteX, mute != nullptr && mute->load() > 0.5f, ThemePalette::accent, "M");
    drawSwitch (soloX, solo != nullptr && solo->load() > 0.5f, ThemePalette::teal, "S");

    for (int c = 0; c < columns; ++c)
    {
        const int s = c + 16 * editor.viewedPage;
        // Cells are inset by 1.5 pixels and shrunk by 3, which leaves gaps between them; the
        // std::max calls stop negative sizes on a tiny component.
        const float x0 = (float) (firstCellX + (int) ((float) c * colW)) + 1.5f;
        const float y0 = (float) y + 1.5f;
        const float w0 = (float) std::max ((int) colW - 3, 0);
        const float h0 = (float) std::max (rowH - 3, 0);

        // Cells past the length are drawn dimmed and empty.
        if (s >= length)
        {
            g.setColour (withAlphaFactor (ThemePalette::panelAlt, 0.5f));
            g.fillRoundedRectangle (x0, y0, w0, h0, 3.0f);
            continue;
        }

        // The background alternates with the step's beat index, so neighbouring beats read as
        // bands.
        auto background = stepBeatIndex (s, stepSize) % 2 == 0
                              ? ThemePalette::panelAlt
                              : withAlphaFactor (ThemePalette::line, ThemePalette::isPaper ? 0.55f : 0.6f);
        // Dimming the playing cell lets the playhead shade behind it show through.
        if (s == playing)
            background = withAlphaFactor (background, 0.6f);
        g.setColour (background);
        g.fillRoundedRectangle (x0, y0, w0, h0, 3.0f);

        const auto step = pattern.getStep (row, s);
        if (step.velocity == 0)
            continue;

        const float innerW = std::max (w0 - 2.0f, 0.0f);
        const float innerH = std::max (h0 - 2.0f, 0.0f);
        const float innerBottom = y0 + 1.0f + innerH;
        // Chance fills from the bottom: with a probability of 50 and innerH of 10, the top sits 5
        // pixels down and only the lower half is filled.
        const float top = step.probability < 100 ? y0 + 1.0f + (1.0f - step.probability / 100.0f) * innerH : y0 + 1.0f;
        const juce::Rectangle<float> chancePart (x0 + 1.0f, top, innerW, std::max (innerBottom - top, 0.0f));

        // Condition 1 is drawn as an outline with a pale fill; every other condition gets a fill
        // whose alpha comes from the velocity.
        if (step.condition == 1)
        {
            g.setColour (pad);
            g.drawRoundedRectangle (x0 + 1.0f, y0 + 1.0f, innerW, innerH, 3.0f, 1.5f);
            g.setColour (withAlphaFactor (pad, 0.25f));
        }
        else
        {
            g.setColour (withAlphaFactor (pad, velocityLevel (step.velocity)));
        }
        g.fillRoundedRectangle (chancePart, 2.5f);

        // Marks use a dimmed text colour on the paper theme for velocities below 120, and black at
        // alpha 140 otherwise.
        const auto mark = ThemePalette::isPaper && step.velocity < 120
                              ? withAlphaFactor (ThemePalette::text, 0.6f)
                              : juce::Colours::black.withAlpha ((juce::uint8) 140);
        g.setColour (mark);
        // A repeat of 1 draws a dot. A repeat of n >= 2 draws n - 1 dividers, skipped on cells 6
        // pixels tall or less: repeat 3 puts them at 1/3 and 2/3 of the width.
        if (step.repeat == 1)
        {
            g.fillEllipse (x0 + 4.0f, y0 + h0 / 2.0f - 2.0f, 4.0f, 4.0f);
        }
        else if (step.repeat >= 2 && h0 - 6.0f > 0.0f)
        {
            for (int k = 1; k < step.repeat; ++k)
                g.fillRect ((float) (int) ((float) k * w0 / (float) step.repeat + x0), y0 + 3.0f, 1.0f, h0 - 6.0f);
        }

        // Condition 2 adds a diagonal from bottom left to top right.
        if (step.condition == 2)
            g.drawLine (x0 + 4.0f, y0 + h0 - 3.0f, x0 + w0 - 4.0f, y0 + 3.0f, 1.0f);

        // A small square in the top-right corner flags a tune or decay offset.
        if (step.tuneOffset != 0 || step.decayOffset != 0)
        {
            g.setColour (ThemePalette::isPaper ? ThemePalette::text
                                               : juce::Colours::white.withAlpha ((juce::uint8) 217));
            g.fillRect (x0 + w0 - 6.0f, y0 + 2.0f, 3.0f, 3.0f);
        }
    }
}

} // namespace bexil

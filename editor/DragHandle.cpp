/*
 * Implements the pattern panel's drag handle. Once a mouse drag passes a few pixels, the handle
 * writes the current pattern or the chain as a MIDI file and starts an external file drag with it;
 * paint draws a dashed pill with the label for its mode. The folder and startDrag members are
 * function objects set in the constructor, so where the file goes and how the drag starts can both
 * be replaced. The dragging flag links mouseDrag, mouseUp and the drag's completion callback, so
 * that each gesture writes at most one file.
 */
#include "editor/BexilEditor.h"
#include "editor/DragClip.h"
#include "editor/Look.h"
#include "editor/PatternPanel.h"
#include "platform/Fonts.h"
#include "platform/TempFolder.h"

#include <algorithm>
#include <cmath>

namespace bexil
{

PatternPanel::DragHandle::DragHandle (PatternPanel& owner, bool isClip) : clipMode (isClip), panel (owner)
{
    // The defaults are the private temp folder and JUCE's external file drag. Passing false as
    // canMoveFiles lets the target copy the file but not move it.
    folder = [] { return privateTempFolder(); };
    startDrag = [this] (const juce::StringArray& uris, std::function<void()> done)
    { return juce::DragAndDropContainer::performExternalDragDropOfFiles (uris, false, this, std::move (done)); };
}

void PatternPanel::DragHandle::mouseDrag (const juce::MouseEvent& e)
{
    // The distance is rounded before the test: an offset of (4, 4) is 5.66, which rounds to 6 and
    // starts the export, while (3, 4) is 5 and does not.
    if (dragging || juce::roundToInt (e.getOffsetFromDragStart().toFloat().getDistanceFromOrigin()) < 6)
        return;

    // One file per gesture, whatever happens next: a failed write is reported once, not at every mouse move.
    dragging = true;
    auto& editor = panel.editor;
    // The pattern exported is whichever one is current at the moment the threshold is crossed.
    const int slot = editor.processor.currentPatternIndex.load();
    const auto clip = makeDragClip (editor.processor, chainMode, clipMode, slot);

    // With no folder function set, an empty File is passed, which writeDragClip rejects.
    const auto file = writeDragClip (clip, folder ? folder() : juce::File());
    if (file == juce::File())
    {
        // dragging stays true, so later moves in this same gesture do not retry; mouseUp clears
        // it.
        editor.showMessage ("COULD NOT WRITE THE MIDI FILE");
        return;
    }

    editor.showMessage (clip.message);

    // The drop target may report back after the editor has closed.
    juce::Component::SafePointer<DragHandle> safe (this);
    // When startDrag is empty, started is false and no drag begins; in every case mouseUp still
    // clears dragging, so the next gesture can export again.
    const bool started = startDrag && startDrag ({fileUri (file)},
                                                 [safe]
                                                 {
                                                     if (safe != nullptr)
                                                         safe->dragging = false;
                                                 });
    juce::ignoreUnused (started);
}

void PatternPanel::DragHandle::mouseUp (const juce::MouseEvent&)
{
    // This reset also covers a drop whose completion callback never arrives.
    dragging = false;
}

void PatternPanel::DragHandle::paint (juce::Graphics& g)
{
    // These leave a 1 px margin on each side, clamped to 0 for very small handles.
    const float d = (float) std::max (getWidth() - 2, 0);
    const float h = (float) std::max (getHeight() - 2, 0);
    const bool hot = isMouseOver();

    juce::Path outline;
    // A corner radius of half the height gives rounded pill ends; the 1.5 offset and the -1 keep
    // the 1 px stroke inside the bounds.
    outline.addRoundedRectangle (1.5f, 1.5f, std::max (d - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), h / 2.0f);
    juce::Path dashed;
    const float dashes[] = {3.0f, 3.0f};
    // The outline is cut into 3 px dashes with 3 px gaps, and the stroked result is filled as a
    // path.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (hot ? ThemePalette::accent : ThemePalette::textDim);
    g.fillPath (dashed);

    g.setFont (uiFont (10.5f, true));
    g.setColour (hot ? ThemePalette::accent : ThemePalette::textLabel);
    g.drawText (dragHandleLabel (chainMode, clipMode), juce::Rectangle<float> (1.0f, 1.0f, d, h),
                juce::Justification::centred, false);
}

} // namespace bexil

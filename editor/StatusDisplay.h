#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace bexil
{

class BexilEditor;

/** The LCD at the top left: pattern, tempo and bar/step digits, four lamps and the one text line through which the
    editor reports the outcome of every user action. Dragging the tempo digits sets the "tempo" parameter. */
class LedDisplay : public juce::Component
{
public:
    explicit LedDisplay (BexilEditor& owner);

    /** Holds a text on the line for 3200 ms; a new one replaces it at once and restarts the time. */
    void showMessage (const juce::String& text);

    /** Whether a text shows whole on the text line of the display as the editor lays it out, squeezed no further
        than the line squeezes text before it cuts it short. */
    static bool fitsTextLine (const juce::String& text);
    /** A message with a name inside it: before + the name as shown, in capitals + after. A name too long for the
        text line is cut short, ending in "...", so that what follows it still shows. */
    static juce::String messageAround (const juce::String& before, const juce::String& name, const juce::String& after);

    /** What the line shows now: the held message, else the chain's end, else the pattern or the chain status. Drops
        a message whose time is up, so that it can never come back when the millisecond counter wraps. */
    juce::String lineText();
    /** The pattern digits: the queued pattern (blinking) or the current one. */
    juce::String patternDigits() const;
    /** The caption under the pattern digits: "SLOT n" while the chain plays, "NEXT" while a pattern is queued. */
    juce::String patternCaption() const;
    juce::String tempoDigits() const;
    juce::String barStepDigits() const;

    /** Called on every editor tick: repaints when anything the display shows has changed since the last tick. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    static constexpr juce::uint32 messageHoldMs = 3200;
    static constexpr juce::uint32 blinkHalfPeriodMs = 220;
    /** The display's width on the canvas, where the editor lays it out. */
    static constexpr int widthOnCanvas = 404;
    /** The text line: 148 pixels narrower than the display; text is squeezed to this share of its width before it
        is cut. */
    static constexpr int textLineInset = 148;
    static constexpr int textLineWidth = widthOnCanvas - textLineInset;
    static constexpr float textLineMinimumScale = 0.6f;

    juce::String message;
    juce::uint32 holdUntil = 0;
    float dragStartTempo = 120.0f;
    juce::Rectangle<int> tempoArea;

private:
    juce::String patternStatusText() const;
    juce::String chainStatusText() const;
    void setTempo (float bpm);
    /** PLAY, REC, FILL and CLICK. */
    std::array<bool, 4> lampsLit() const;

    BexilEditor& editor;
    bool messageHeld = false;
    bool tempoGestureOpen = false;
    juce::String shownState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedDisplay)
};

} // namespace bexil

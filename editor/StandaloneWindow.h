#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bexil
{

/** Keeps the standalone app's window on its screen. At start, and after any resize but a size the user picked from
    SETUP, the whole window (its title bar and any frame a window manager draws included) lies inside the user area of
    its display: the editor shrinks, at the canvas's shape, where the window would not fit, and the window moves in.
    A window manager resizes the window without the editor's say; once no mouse button is down any more, the window
    is also brought back to the size of the editor inside it.

    Only the standalone app has one: inside a host the window is the host's. */
class StandaloneWindowFit : private juce::ComponentListener, private juce::Timer
{
public:
    /** editor: the app's editor, of which canvasShapeInside gives the sizes it may take. */
    StandaloneWindowFit (juce::Component& editor,
                         std::function<juce::Rectangle<int> (juce::Rectangle<int> wanted)> canvasShapeInside);
    ~StandaloneWindowFit() override;

    /** Follows the window the editor is in now (call when the editor's parents change). */
    void attach();

    /** The next resize is a size the user picked: it stays as it is, even past the screen's edge. */
    void keepNextSize() { keepSize = true; }

    /** Brings the window inside its display now. */
    void fit();

    /** What the timer does once a resize has rested for settleMs: fits, unless a mouse button is still down (a
        window manager takes no size from us in the middle of its drag), in which case it waits on. */
    void resizeSettled();
    bool fitPending() const { return isTimerRunning(); }

    /** The user area of the display that shows most of a screen rectangle (tests set it; empty: JUCE's). */
    static inline std::function<juce::Rectangle<int> (juce::Rectangle<int>)> userAreaFor;
    /** Whether any mouse button is down now, a window manager's drags included (tests set it; empty: the X
        server's answer). */
    static inline std::function<bool()> anyButtonDown;

    /** How long a resize must have rested before the window is fitted. */
    static constexpr int settleMs = 150;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void timerCallback() override;
    void detach();

    juce::Component& editor;
    std::function<juce::Rectangle<int> (juce::Rectangle<int>)> canvasShapeInside;
    juce::Component* window = nullptr;
    bool keepSize = false;
    bool fitting = false;

    JUCE_DECLARE_NON_COPYABLE (StandaloneWindowFit)
};

} // namespace bexil

#include "editor/StandaloneWindow.h"

namespace bexil
{
namespace
{
juce::Rectangle<int> displayUserArea (juce::Rectangle<int> screenArea)
{
    if (StandaloneWindowFit::userAreaFor)
        return StandaloneWindowFit::userAreaFor (screenArea);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenArea))
        return display->userArea;
    return {};
}

bool buttonDownNow()
{
    if (StandaloneWindowFit::anyButtonDown)
        return StandaloneWindowFit::anyButtonDown();
    // Asking the X server also overwrites JUCE's own idea of the buttons, which the editor's gestures go by; a
    // window manager's drag is no press in our windows.
    const auto ours = juce::ModifierKeys::currentModifiers;
    const bool down = juce::ComponentPeer::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    juce::ModifierKeys::currentModifiers = ours;
    return down;
}
} // namespace

StandaloneWindowFit::StandaloneWindowFit (juce::Component& e,
                                          std::function<juce::Rectangle<int> (juce::Rectangle<int>)> shapeInside)
    : editor (e), canvasShapeInside (std::move (shapeInside))
{
}

StandaloneWindowFit::~StandaloneWindowFit()
{
    detach();
}

void StandaloneWindowFit::attach()
{
    auto* top = editor.getTopLevelComponent();
    if (top == &editor)
        top = nullptr;
    if (top == window)
        return;
    detach();
    window = top;
    if (window != nullptr)
    {
        window->addComponentListener (this);
        startTimer (settleMs);
    }
}

void StandaloneWindowFit::detach()
{
    stopTimer();
    if (window != nullptr)
        window->removeComponentListener (this);
    window = nullptr;
}

void StandaloneWindowFit::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && !fitting)
        startTimer (settleMs);
}

void StandaloneWindowFit::componentVisibilityChanged (juce::Component& c)
{
    if (c.isVisible())
        startTimer (settleMs);
}

void StandaloneWindowFit::componentBeingDeleted (juce::Component&)
{
    detach();
}

void StandaloneWindowFit::timerCallback()
{
    resizeSettled();
}

void StandaloneWindowFit::resizeSettled()
{
    if (buttonDownNow())
        return;
    stopTimer();
    fit();
}

void StandaloneWindowFit::fit()
{
    if (window == nullptr || !window->isVisible())
        return;
    const juce::ScopedValueSetter<bool> busy (fitting, true);
    const bool userPickedSize = std::exchange (keepSize, false);

    // What surrounds the editor: the title bar and border that JUCE draws, and a window manager's frame, if any.
    juce::BorderSize<int> decoration;
    if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (window))
        decoration = resizable->getContentComponentBorder();
    juce::BorderSize<int> frame;
    if (auto* peer = window->getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;

    // A window manager may have left the window at a size of its own: the editor goes inside what it was given.
    const auto given = decoration.subtractedFrom (window->getLocalBounds()).withZeroOrigin();
    auto limit = given;
    const auto outer = frame.addedTo (window->getBounds());
    const auto area = displayUserArea (outer);
    if (!userPickedSize && !area.isEmpty())
        limit = limit.getIntersection (
            frame.subtractedFrom (decoration.subtractedFrom (area.withZeroOrigin())).withZeroOrigin());

    // An editor of the canvas's shape (as near as whole pixels come) that fills its window and fits keeps its size.
    const auto current = editor.getLocalBounds();
    const bool fills = given == current;
    const bool fits = current.getWidth() <= limit.getWidth() && current.getHeight() <= limit.getHeight();
    if (!(fills && fits && canvasShapeInside (current) == current))
    {
        const auto size = canvasShapeInside (limit);
        editor.setSize (size.getWidth(), size.getHeight()); // the window follows its content
    }
    if (const auto needed = decoration.addedTo (editor.getLocalBounds());
        window->getWidth() != needed.getWidth() || window->getHeight() != needed.getHeight())
        window->setSize (needed.getWidth(), needed.getHeight());

    if (userPickedSize || area.isEmpty())
        return;
    const auto now = frame.addedTo (decoration.addedTo (editor.getLocalBounds())).withPosition (outer.getPosition());
    const int x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - now.getWidth()), now.getX());
    const int y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - now.getHeight()), now.getY());
    if (x != now.getX() || y != now.getY())
        window->setTopLeftPosition (x + frame.getLeft(), y + frame.getTop());
}

} // namespace bexil

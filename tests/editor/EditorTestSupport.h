#pragma once

#include "editor/Look.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace bexil::test
{

/** Paints into a transparent software image, the renderer every machine has, display or not. */
inline juce::Image renderImage (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        paint (g);
    }
    return image;
}

inline juce::Image renderComponent (juce::Component& component)
{
    return renderImage (component.getWidth(), component.getHeight(),
                        [&] (juce::Graphics& g) { component.paintEntireComponent (g, false); });
}

/** Channels within a tolerance: anti-aliasing moves a channel by a step, and a translucent pixel, stored
    premultiplied, comes back a few steps off. */
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

/** A left-button mouse event at a point of a component, as JUCE would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& component, float x, float y, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             { x, y },
             juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             { x, y },
             now,
             clicks,
             false };
}

/** Catches every area that a component or any of its children asks to repaint, in that component's coordinates,
    and stops it there. Install it with setCachedComponentImage: the component owns it. */
struct RepaintRecorder : juce::CachedComponentImage
{
    /** What a request to repaint everything is written down as. */
    explicit RepaintRecorder (juce::Rectangle<int> wholeArea) : whole (wholeArea) {}

    std::vector<juce::Rectangle<int>> areas;
    juce::Rectangle<int> whole;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back (whole);
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}
};

/** Whether one of the areas takes in the whole of r. */
inline bool anyCovers (const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> r)
{
    for (const auto& a : areas)
        if (a.contains (r))
            return true;
    return false;
}

/** Runs a test body once in each look, with the look applied, naming it in failures. */
template <typename Body>
void forEachLook (Body&& body)
{
    for (int look = 0; look < 4; ++look)
    {
        SCOPED_TRACE ("look " + std::to_string (look));
        applyTheme (look);
        body (look);
    }
}

} // namespace bexil::test

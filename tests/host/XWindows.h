#pragma once

// Free of Xlib's and JUCE's headers, so that both sides can include it.

#include <vector>

namespace bexil::hosttest
{

/** A window on the X server's screen, in screen pixels. */
struct ScreenWindow
{
    unsigned long id;
    int x, y, width, height;
};

/** The windows at the top of the screen's tree that are on screen now, bottom first: a host's windows and, beside
    them, the plug-in's pop-up menus, which are windows of their own (tests/host/XPointer.cpp). */
std::vector<ScreenWindow> viewableTopLevelWindows();

} // namespace bexil::hosttest

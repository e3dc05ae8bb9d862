// Kept apart from JUCE's headers, like XErrors.cpp: Xlib's macros clash with them.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tests/host/XWindows.h"

namespace bexil::hosttest
{

namespace
{
Display* testDisplay()
{
    // A connection of its own: the events it fakes go through the server like a real mouse's, to whichever window
    // lies under the pointer, the plug-in's embedded one included.
    static Display* const display = []() -> Display*
    {
        auto* d = XOpenDisplay (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (d != nullptr && !XTestQueryExtension (d, &event, &error, &major, &minor))
        {
            XCloseDisplay (d);
            return nullptr;
        }
        return d;
    }();
    return display;
}
} // namespace

bool movePointer (int x, int y)
{
    auto* display = testDisplay();
    if (display == nullptr)
        return false;
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XFlush (display);
    return true;
}

bool setButton (int button, bool down)
{
    auto* display = testDisplay();
    if (display == nullptr)
        return false;
    XTestFakeButtonEvent (display, (unsigned int) button, down ? True : False, CurrentTime);
    XFlush (display);
    return true;
}

std::vector<ScreenWindow> viewableTopLevelWindows()
{
    std::vector<ScreenWindow> found;
    auto* display = testDisplay();
    if (display == nullptr)
        return found;
    XSync (display, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            found.push_back (
                {(unsigned long) children[i], attributes.x, attributes.y, attributes.width, attributes.height});
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

} // namespace bexil::hosttest

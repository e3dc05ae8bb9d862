// Kept apart from JUCE's headers, like XErrors.cpp: Xlib's macros clash with them.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

} // namespace bexil::hosttest

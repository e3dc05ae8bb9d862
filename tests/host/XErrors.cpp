// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.

#include <X11/Xlib.h>

namespace bexil::hosttest
{

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

// Hosts keep X errors from ending the process; Xlib's own handler exits. JUCE installs a forgiving handler only in
// its own applications, and on a bare X server (no window manager) it asks for properties whose atoms don't exist.
void ignoreXErrors() { XSetErrorHandler (ignoreXError); }

} // namespace bexil::hosttest

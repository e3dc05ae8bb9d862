#pragma once

// Which X server a test program's windows go to. Shared by the test programs' main functions; call it before JUCE
// starts.

#include <cstdlib>
#include <fstream>
#include <string>

namespace bexil::test
{

/** Points DISPLAY at the virtual display the test run started (ctest's "display" fixture writes its name into the
    file that BEXIL_TEST_DISPLAY_FILE names) and returns that name. A program run without one gets an address where
    no X server can be, and an empty name: JUCE would otherwise fall back to ":0.0" and open its windows, and the
    plug-in its X connection, on whatever server holds that number. The user's own DISPLAY is never used. */
inline std::string useTestDisplay()
{
    std::string display;
    if (const char* file = std::getenv ("BEXIL_TEST_DISPLAY_FILE"))
    {
        std::ifstream in (file);
        std::getline (in, display);
    }
    // A path that names no socket is refused at once, without a network lookup.
    setenv ("DISPLAY", display.empty() ? "/nonexistent/bexil-no-test-display" : display.c_str(), 1);
    return display;
}

} // namespace bexil::test

#pragma once

namespace bexil
{

/** Keeps the JACK client library from printing to the terminal while the standalone app looks for a JACK server.
    Without a server running, every look prints several lines of connection errors before the app goes on with
    another device; the app's audio settings already show which devices it found. Once a client connects, JUCE puts
    its own error handler in place. Call before the app scans its audio devices; does nothing when the library is not
    installed. Never for the plug-in: the handlers belong to the whole process, and in a host that is the host's. */
void quietJackConnectionErrors();

} // namespace bexil

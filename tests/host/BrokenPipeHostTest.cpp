// A broken pipe on the plug-in's own message thread (its X connection dropped by the server) must not end a host
// that leaves SIGPIPE at its default action, which is to end the process.

#include "tests/host/HostSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{

/** The threads of this process that carry no name of their own (the kernel then shows the program's name). */
std::set<pid_t> unnamedThreads()
{
    const auto program = juce::File ("/proc/self/comm").loadFileAsString().trimEnd();
    std::set<pid_t> threads;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trimEnd() == program)
            threads.insert ((pid_t) task.getFileName().getIntValue());
    return threads;
}

/** Whether SIGPIPE is in a thread's signal set of the given kind ("SigBlk", "ShdPnd" or "SigPnd"). */
bool hasSigpipe (pid_t thread, const std::string& field)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (thread) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field + ":", 0) == 0)
            return ((std::stoull (line.substr (field.size() + 1), nullptr, 16) >> (SIGPIPE - 1)) & 1) != 0;
    ADD_FAILURE() << "no " << field << " for thread " << thread;
    return false;
}

TEST (PluginMessageThread, ABrokenPipeOnItLeavesTheHostRunning)
{
    std::signal (SIGPIPE, SIG_DFL);
    const auto before = unnamedThreads();
    juce::String error;
    auto instance = bexil::hosttest::loadBexil (48000.0, 512, &error);
    ASSERT_NE (instance, nullptr) << error;

    // The thread the plug-in starts for its messages and its X connection when the host lends it no run loop: JUCE's
    // name for it is too long for the kernel, so it is the one new thread without a name.
    std::vector<pid_t> started;
    for (auto thread : unnamedThreads())
        if (before.count (thread) == 0)
            started.push_back (thread);
    ASSERT_EQ (started.size(), 1u);
    const auto messageThread = started.front();

    // What a write to a dropped connection raises on the writing thread: were it delivered there, it would end this
    // process. It waits, blocked, on that thread alone.
    ASSERT_EQ (syscall (SYS_tgkill, getpid(), messageThread, SIGPIPE), 0);
    EXPECT_TRUE (hasSigpipe (messageThread, "SigPnd"));
    EXPECT_FALSE (hasSigpipe (messageThread, "ShdPnd"));

    // The host's own threads keep SIGPIPE as the host set it.
    EXPECT_FALSE (hasSigpipe ((pid_t) syscall (SYS_gettid), "SigBlk"));

    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    instance->releaseResources();
}

} // namespace

#pragma once

#include "engine/SampleData.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace bexil
{

class BexilProcessor;

// The user-sample lock: 0 free, 1 held. Non-audio threads take it only to copy or swap references; the audio
// thread only ever tries it once per block.

/** Spins: a few immediate retries, then retries that each yield the time slice first. Never on the audio thread. */
void lockUserSamples (std::atomic<int32_t>& lock) noexcept;
void unlockUserSamples (std::atomic<int32_t>& lock) noexcept;
/** One attempt, never waits: the audio thread's way in. */
bool tryLockUserSamples (std::atomic<int32_t>& lock) noexcept;

class UserSampleLockGuard
{
public:
    explicit UserSampleLockGuard (std::atomic<int32_t>& l) noexcept : lock (l) { lockUserSamples (lock); }
    ~UserSampleLockGuard() { unlockUserSamples (lock); }
    UserSampleLockGuard (const UserSampleLockGuard&) = delete;
    UserSampleLockGuard& operator= (const UserSampleLockGuard&) = delete;

private:
    std::atomic<int32_t>& lock;
};

/** Audio thread, once per block: if the lock is free, copies the twelve user samples into audioUserSamples and
    returns true; otherwise leaves last block's copies and returns false. Never waits, allocates or frees. */
bool takeUserSamplesForAudio (BexilProcessor& processor) noexcept;

/** Puts a sample on a pad (pad 0..11, non-empty reference) without touching any parameter: keeps it alive, swaps it
    in under the lock, and lets go of kept samples that nothing else references any more. For the host state reader,
    which restores the parameters itself. Not on the audio thread. */
void installUserSample (BexilProcessor& processor, int pad, SampleRef sample);

inline constexpr double maxUserSampleSeconds = 10.0;
inline constexpr int minUserSampleFrames = 8;

/** What reading an audio file gave: a sample, or which of the two failures it was. */
struct UserSampleFile
{
    enum class Status
    {
        ok,
        unreadable, // "Can't read that file"
        empty,      // "That file is empty"
    };

    Status status = Status::unreadable;
    SampleRef sample;
};

/** Reads at most the first 10 seconds of an audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3), mixed to mono. */
UserSampleFile readUserSampleFile (const juce::File& file);

/** The same from bytes in memory, read as if they were the contents of `file` (for fuzzing). */
UserSampleFile readUserSampleBytes (const juce::File& file, const void* data, size_t size);

/** The message a failed read shows. */
juce::String userSampleFileMessage (UserSampleFile::Status status);

} // namespace bexil

#include "engine/BexilProcessor.h"

#include "engine/PatternText.h"

#include <algorithm>
#include <cmath>

namespace bexil
{

namespace
{

constexpr size_t maxUndoEntries = 48;

int clampSlot (int slot) noexcept { return std::clamp (slot, 0, numPatterns - 1); }

} // namespace

juce::String patternSlotName (int slot)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + slot / 8)) + juce::String (slot % 8 + 1);
}

Pattern BexilProcessor::readLivePattern (int slot) const
{
    const auto& live = patterns[(size_t) clampSlot (slot)];
    Pattern pattern;

    // The lock keeps a whole-pattern write from another non-audio thread out of the copy; live recording and single
    // step edits may still land in between, one step at a time.
    const juce::ScopedLock lock (sharedStateLock);
    live.readSteps (pattern.steps);
    pattern.length = live.length.load();
    pattern.stepSize = live.stepSize.load();
    pattern.swing = live.swing.load();
    pattern.name = live.name;
    return pattern;
}

void BexilProcessor::appendLivePatternText (int slot, std::string& text, juce::String& name)
{
    const auto index = (size_t) clampSlot (slot);
    const auto& live = patterns[index];
    auto& stored = storedStepsText[index];

    const juce::ScopedLock lock (sharedStateLock);
    // Read before the steps: a write that lands after it moves it on, so the next save reads the steps again.
    const auto revision = live.stepsRevision();
    if (! stored.valid || stored.revision != revision)
    {
        std::array<std::array<Step, maxSteps>, patternRows> steps;
        live.readSteps (steps);
        stored.text.clear();
        appendPatternSteps (stored.text, steps);
        stored.revision = revision;
        stored.valid = true;
    }
    appendPatternHeader (text, live.length.load(), live.stepSize.load(), live.swing.load());
    text += stored.text;
    name = live.name;
}

void BexilProcessor::writeLivePattern (int slot, const Pattern& pattern)
{
    auto& live = patterns[(size_t) clampSlot (slot)];

    const juce::ScopedLock lock (sharedStateLock);
    live.writeSteps (pattern.steps);

    // The audio thread reads these at any moment; the setters store only values it can use as they are.
    live.setLength (pattern.length);
    live.setStepSize (pattern.stepSize);
    live.setSwing (pattern.swing);
    live.setName (pattern.name);
}

bool BexilProcessor::pastePattern (int slot)
{
    const juce::ScopedLock lock (sharedStateLock);
    if (! clipboardValid)
        return false;

    pushPatternUndo (slot);
    writeLivePattern (slot, clipboard);
    return true;
}

void BexilProcessor::pushPatternUndo (int slot)
{
    const juce::ScopedLock lock (sharedStateLock);
    undoStack.push_back ({ slot, readLivePattern (slot) });
    if (undoStack.size() > maxUndoEntries)
        undoStack.erase (undoStack.begin(), undoStack.end() - (std::ptrdiff_t) maxUndoEntries);
}

bool BexilProcessor::undoPatternEdit()
{
    const juce::ScopedLock lock (sharedStateLock);
    if (undoStack.empty())
        return false;

    auto entry = std::move (undoStack.back());
    undoStack.pop_back();

    const auto slot = clampSlot (entry.slot);
    writeLivePattern (slot, entry.pattern);
    if (!statusPlaying.load() && currentPatternIndex.exchange (slot) != slot)
        unsavedChanges.mark();
    return true;
}

void BexilProcessor::selectPattern (int slot)
{
    const auto s = clampSlot (slot);
    const auto* plays = globalParams[gpPlays];
    const bool fromClips = plays != nullptr && juce::roundToInt (plays->load()) == 1;

    // The pattern picked is part of the project; one that plays at the end of the loop will be current by then.
    if (s != currentPatternIndex.load())
        unsavedChanges.mark();

    if (! statusPlaying.load() || (fromClips && heldPatternNotes.load() == 0) || s == currentPatternIndex.load())
    {
        queuedPatternIndex.exchange (-1);
        currentPatternIndex.exchange (s);
    }
    else
    {
        queuedPatternIndex.exchange (s);
    }
}

double BexilProcessor::patternBeats (int slot) const
{
    const auto& live = patterns[(size_t) clampSlot (slot)];
    return std::max (live.length.load(), 1) * stepBeats (live.stepSize.load());
}

bool BexilProcessor::patternHasFillSteps (int slot) const
{
    const auto& live = patterns[(size_t) clampSlot (slot)];
    const auto length = std::clamp (live.length.load(), 1, maxSteps);
    for (int row = 0; row < patternRows; ++row)
        for (int column = 0; column < length; ++column)
            if (live.getStep (row, column).condition == 1)
                return true;
    return false;
}

} // namespace bexil

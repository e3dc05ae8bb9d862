#pragma once

#include "EditorFixture.h"

#include "editor/PopupMenus.h"

#include <functional>
#include <utility>
#include <vector>

namespace bexil::test
{

/** An open editor over an empty pattern store (no starting beats in the way), with the mouse buttons up between
    gestures and every pop-up menu caught instead of shown: the test answers it through menuResult. */
class BeatEditingFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        openEditor();
        editor->mouseButtonDown = [] { return false; };
        for (int slot = 0; slot < numPatterns; ++slot)
            processor->writeLivePattern (slot, Pattern{});
        popupMenuInterceptor = [this] (const juce::PopupMenu& menu, std::function<void (int)> result)
        {
            openMenus.push_back (menu);
            menuResult = std::move (result);
        };
    }

    void TearDown() override
    {
        popupMenuInterceptor = nullptr;
        EditorFixture::TearDown();
    }

    size_t undoDepth()
    {
        const juce::ScopedLock lock (processor->sharedStateLock);
        return processor->undoStack.size();
    }

    /** The pad hits the editor queued for the audio thread since the last call, as (pad, velocity). */
    std::vector<std::pair<int, int>> auditions()
    {
        std::vector<std::pair<int, int>> hits;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        auto& queue = processor->uiHitQueue;
        queue.prepareToRead (queue.getNumReady(), start1, size1, start2, size2);
        for (const auto& [start, size] : {std::pair{start1, size1}, std::pair{start2, size2}})
            for (int i = start; i < start + size; ++i)
                hits.emplace_back (processor->uiHits[(size_t) i].pad, processor->uiHits[(size_t) i].velocity);
        queue.finishedRead (size1 + size2);
        return hits;
    }

    std::vector<juce::PopupMenu> openMenus;
    std::function<void (int)> menuResult;
};

} // namespace bexil::test

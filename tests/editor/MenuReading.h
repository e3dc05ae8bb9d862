#pragma once

#include "editor/PopupMenus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace bexil::test
{

/** A menu read back item by item: "# HEADER", "---" for a separator, "> Name" for a submenu (its items follow,
    indented by two spaces), else "id text", with " [x]" when ticked and " (off)" when disabled. */
inline juce::StringArray readMenu (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        juce::String line;
        if (item.isSectionHeader)
            line = "# " + item.text;
        else if (item.isSeparator)
            line = "---";
        else if (item.subMenu != nullptr)
            line = "> " + item.text;
        else
            line = juce::String (item.itemID) + " " + item.text;
        if (item.isTicked)
            line << " [x]";
        if (!item.isEnabled && !item.isSeparator && !item.isSectionHeader)
            line << " (off)";
        lines.add (indent + line);
        if (item.subMenu != nullptr)
            lines.addArray (readMenu (*item.subMenu, indent + "  "));
    }
    return lines;
}

/** Catches every menu the editor opens, with its result callback, instead of showing it. */
class MenuCatcher
{
public:
    MenuCatcher()
    {
        popupMenuInterceptor = [this] (const juce::PopupMenu& menu, std::function<void (int)> result)
        {
            lines = readMenu (menu);
            choose = std::move (result);
            ++opened;
        };
    }
    ~MenuCatcher() { popupMenuInterceptor = nullptr; }

    /** The lines starting at the first one that contains `text`, `count` of them. */
    juce::StringArray linesFrom (const juce::String& text, int count) const
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains (text))
            {
                juce::StringArray part;
                for (int j = i; j < juce::jmin (lines.size(), i + count); ++j)
                    part.add (lines[j]);
                return part;
            }
        return {};
    }

    juce::StringArray lines;
    std::function<void (int)> choose;
    int opened = 0;
};

} // namespace bexil::test

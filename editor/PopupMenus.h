#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bexil
{

/** Shows a pop-up menu asynchronously; the result (0 when dismissed) goes to onResult on the message thread. */
void showPopupMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult);

/** Test seam: when set, receives every menu with its result callback instead of showing it. */
inline std::function<void (const juce::PopupMenu&, std::function<void (int)>)> popupMenuInterceptor;

} // namespace bexil

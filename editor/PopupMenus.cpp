/*
 * Shows a pop-up menu, or hands it with its result callback to the interceptor when one is set.
 */
#include "editor/PopupMenus.h"

namespace bexil
{

void showPopupMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult)
{
    if (popupMenuInterceptor)
    {
        popupMenuInterceptor (menu, std::move (onResult));
        return;
    }
    menu.showMenuAsync (options, std::move (onResult));
}

} // namespace bexil

#include "editor/SoundPanel.h"

#include "editor/BexilEditor.h"

namespace bexil
{

SoundPanel::SoundPanel (BexilEditor& owner) : editor (owner) {}

void SoundPanel::showDrum (int) {}

void SoundPanel::updateKnobColours() {}

void SoundPanel::updateSourceMode() {}

} // namespace bexil

#include "editor/PatternPanel.h"

#include "editor/BexilEditor.h"

namespace bexil
{

PatternPanel::PatternPanel (BexilEditor& owner) : editor (owner) {}

void PatternPanel::refresh() {}

void PatternPanel::updateKnobColours() {}

} // namespace bexil

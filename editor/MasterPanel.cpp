#include "editor/MasterPanel.h"

#include "editor/BexilEditor.h"

namespace bexil
{

MasterPanel::MasterPanel (BexilEditor& owner) : editor (owner) {}

void MasterPanel::refresh() {}

void MasterPanel::updateKnobColours() {}

} // namespace bexil

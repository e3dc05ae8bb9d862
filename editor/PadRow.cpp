#include "editor/PadRow.h"

#include "editor/BexilEditor.h"

namespace bexil
{

PadRow::PadRow (BexilEditor& owner) : editor (owner) {}

void PadRow::pollTriggers() {}

} // namespace bexil

#include "editor/StepRow.h"

#include "editor/BexilEditor.h"

namespace bexil
{

StepRow::StepRow (BexilEditor& owner) : editor (owner) {}

void StepRow::refresh() {}

} // namespace bexil

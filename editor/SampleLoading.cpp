#include "editor/BexilEditor.h"

namespace bexil
{

void BexilEditor::loadSampleFor (int) {}

} // namespace bexil

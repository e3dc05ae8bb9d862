#include "editor/BexilEditor.h"

namespace bexil
{

void BexilEditor::openBeatMenu() {}

} // namespace bexil

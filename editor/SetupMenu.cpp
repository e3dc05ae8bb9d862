#include "editor/BexilEditor.h"

namespace bexil
{

void BexilEditor::openCog() {}

} // namespace bexil

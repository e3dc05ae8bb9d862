#include "editor/BexilEditor.h"

namespace bexil
{

void BexilEditor::stepKit (int) {}

void BexilEditor::openKitMenu() {}

} // namespace bexil

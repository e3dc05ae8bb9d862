#include "editor/ChainEditor.h"

#include "editor/BexilEditor.h"

namespace bexil
{

ChainEditor::ChainEditor (BexilEditor& owner) : editor (owner) {}

void ChainEditor::refresh() {}

void ChainEditor::addPattern (int) {}

} // namespace bexil

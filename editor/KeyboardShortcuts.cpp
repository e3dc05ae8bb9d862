#include "editor/BexilEditor.h"

namespace bexil
{

bool BexilEditor::keyPressed (const juce::KeyPress&) { return false; }

bool BexilEditor::keyStateChanged (bool) { return false; }

} // namespace bexil

#include "editor/BeatGrid.h"

#include "editor/BexilEditor.h"

namespace bexil
{

BeatGrid::BeatGrid (BexilEditor& owner) : editor (owner) {}

} // namespace bexil

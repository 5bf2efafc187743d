#pragma once

#include "Command.h"

namespace vemo::host
{

// "state": saves the plug-in's state through the host interface, or restores
// a saved state and shows the parameter values it leads to.
Command stateCommand();

} // namespace vemo::host

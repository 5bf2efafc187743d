#pragma once

#include "Command.h"

namespace vemo::host
{

// "memory": the resident memory of this process as it loads more and more
// instances of the plug-in, each prepared and run as on a DAW's tracks.
Command memoryCommand();

} // namespace vemo::host

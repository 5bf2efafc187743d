#pragma once

#include "Command.h"

namespace vemo::host
{

// "render": runs an audio file (or a generated signal) through the plug-in
// and writes the result as a 32-bit float WAV file.
Command renderCommand();

} // namespace vemo::host

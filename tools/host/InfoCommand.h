#pragma once

#include "Command.h"

namespace vemo::host
{

// "info": what a host sees of a plug-in: identity, buses and layouts, latency
// and tail, MIDI, programs and every parameter with its texts.
Command infoCommand();

} // namespace vemo::host

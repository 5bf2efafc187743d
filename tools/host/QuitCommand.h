#pragma once

#include "Command.h"

namespace vemo::host
{

// "quit": ends the process from its main thread while an audio thread still
// plays the plug-in, as a DAW does when it exits without stopping its engine.
Command quitCommand();

} // namespace vemo::host

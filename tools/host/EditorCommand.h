#pragma once

#include "Command.h"

namespace vemo::host
{

// "editor": opens the plug-in's window as a DAW does, runs the message loop
// for a while, optionally closes and opens it again, and exits cleanly.
Command editorCommand();

} // namespace vemo::host

#pragma once

#include "GlibRunLoop.h"
#include "HostContext.h"

#include <string>

namespace vemo::gtkhost
{

struct KeyWitnessOptions
{
    std::string bundle;
    // Where each key press the host's window receives is written, one line
    // each ("key NAME MODIFIERS"), and each parameter the page moves ("param
    // INDEX VALUE"), with "open" once the editor is shown.
    std::string keyLog;
    // The host gives up after this long.
    int seconds = 300;
};

// Opens the editor once, as Ardour does, and writes down what reaches the
// host: the key presses its window gets in the place of Ardour's shortcut
// handler, and the parameter values the controller reports. Ends cleanly when
// the window manager closes the window; returns 0 then, 2 on a failure.
int runKeyWitness(const KeyWitnessOptions& options, GlibRunLoop& loop, HostContext& host);

} // namespace vemo::gtkhost

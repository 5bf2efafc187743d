#pragma once

#include <juce_core/juce_core.h>

namespace vemo::navigation
{

// Whether url lies inside base the way a browser sees it: same scheme, host
// and port (a missing port counts as the scheme's default one), and a path
// that starts with base's path at a "/" boundary. So http://localhost:5173
// admits http://localhost:5173/src/page.html but not
// http://localhost:5173.example.org/ or http://localhost:51730/, and a base
// path /app admits /app and /app/x but not /apple.
bool isWithin(const juce::String& url, const juce::String& base);

// The editor's policy: the web view may show the embedded page (the
// framework's resource root) and, when a development URL is set, pages under
// it. Everything else is refused.
bool allowed(const juce::String& url, const juce::String& resourceRoot, const juce::String& devUrl);

} // namespace vemo::navigation

#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>
#include <span>

namespace vemo
{

// The page's files, compiled into the plug-in (the resource set VemoUI) and
// served to the web view by file name alone: folders in the request are
// ignored, so no two files under ui/ may share a name.
namespace resources
{

// One compiled-in file: its name without folders and its bytes.
struct File
{
    juce::String name;
    const char* data = nullptr;
    int size = 0;
};

// The files of the resource set VemoUI, in the set's order.
std::span<const File> compiledFiles();

// The lookup: the path is cut at the first "?", "/" and the empty path mean
// "/index.html", the file name after the last "/" is compared exactly with
// each file's name (first match), and the MIME type follows the extension.
std::optional<juce::WebBrowserComponent::Resource> lookup(std::span<const File> files,
                                                          const juce::String& path);

// The answer for a requested path ("/vemo/vemo.js?v=2"): the file's bytes and
// MIME type, or nothing when no file of that name is compiled in. "/" and the
// empty path serve index.html. Safe on any thread.
std::optional<juce::WebBrowserComponent::Resource> serve(const juce::String& path);

// The MIME type for a file extension, ignoring its case.
juce::String mimeFor(const juce::String& extension);

} // namespace resources
} // namespace vemo

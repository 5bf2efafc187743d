/*
 * Builds, once, a table of the compiled-in VemoUI files and answers web view requests by matching
 * the requested file name against it. serve hands that table to lookup, which copies the matching
 * file's bytes into a fresh resource and takes its MIME type from mimeFor, where unknown
 * extensions get application/octet-stream.
 */
#include "editor/Resources.h"

#include <BinaryData.h>

#include <cstring>
#include <map>
#include <vector>

namespace vemo::resources
{

juce::String mimeFor(const juce::String& extension)
{
    static const std::map<juce::String, juce::String> table{
        {"html", "text/html"},    {"js", "text/javascript"},    {"css", "text/css"},
        {"svg", "image/svg+xml"}, {"png", "image/png"},         {"webp", "image/webp"},
        {"jpg", "image/jpeg"},    {"json", "application/json"}, {"woff2", "font/woff2"}};

    const auto found = table.find(extension.toLowerCase());
    return found != table.end() ? found->second : juce::String("application/octet-stream");
}

std::span<const File> compiledFiles()
{
    // Filled on the first call; as a function-local static its initialisation is thread-safe and
    // the returned span stays valid for the process.
    static const std::vector<File> files = []
    {
        std::vector<File> list;
        for (int i = 0; i < VemoUI::namedResourceListSize; ++i)
        {
            File file{VemoUI::originalFilenames[i], nullptr, 0};
            file.data = VemoUI::getNamedResource(VemoUI::namedResourceList[i], file.size);
            list.push_back(file);
        }
        return list;
    }();
    return files;
}

std::optional<juce::WebBrowserComponent::Resource> lookup(std::span<const File> files,
                                                          const juce::String& path)
{
    auto name = path.upToFirstOccurrenceOf("?", false, false);
    if (name.isEmpty() || name == "/")
        name = "/index.html";
    // Folders are dropped here: "/a/b/app.js?x" becomes "app.js", and "/" became "index.html"
    // above.
    name = name.fromLastOccurrenceOf("/", false, false);

    for (const auto& file : files)
    {
        if (name != file.name)
            continue;

        juce::WebBrowserComponent::Resource resource;
        // A file with no bytes still matches and answers an empty resource.
        if (file.data != nullptr && file.size > 0)
        {
            resource.data.resize(static_cast<size_t>(file.size));
            std::memcpy(resource.data.data(), file.data, resource.data.size());
        }
        resource.mimeType = mimeFor(name.fromLastOccurrenceOf(".", false, false));
        return resource;
    }
    return std::nullopt;
}

std::optional<juce::WebBrowserComponent::Resource> serve(const juce::String& path)
{
    return lookup(compiledFiles(), path);
}

} // namespace vemo::resources

#include "editor/Resources.h"
#include "editor/WebEditor.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{

using vemo::resources::mimeFor;
using vemo::resources::serve;

juce::String textOf(const juce::WebBrowserComponent::Resource& resource)
{
    return juce::String::fromUTF8(reinterpret_cast<const char*>(resource.data.data()),
                                  static_cast<int>(resource.data.size()));
}

// The file that ui/ holds under that name, read from the source tree.
juce::File uiFile(const juce::String& relativePath)
{
    return juce::File(AMBREL_UI_DIR).getChildFile(relativePath);
}

// A small set standing in for the page's files, to check the lookup rules on
// the names the page will have.
const vemo::resources::File pageFiles[] = {
    {"index.html", "<!doctype html>", 15}, {"vemo.js", "export {};", 10}, {"style.css", "body{}", 6},
    {"knob-light.png", "PNG!", 4},         {"empty.json", "", 0},         {"vemo.js", "second", 6},
};

TEST(Resources, LookupRules)
{
    struct Case
    {
        const char* path;
        const char* body; // nullptr: nothing served
        const char* mime;
    };
    const Case cases[] = {
        {"/", "<!doctype html>", "text/html"},
        {"", "<!doctype html>", "text/html"},
        {"/?x=1", "<!doctype html>", "text/html"},
        {"/vemo/vemo.js?v=2", "export {};", "text/javascript"}, // first match wins
        {"/anything/style.css", "body{}", "text/css"},
        {"/assets/knob-light.png", "PNG!", "image/png"},
        {"/empty.json", "", "application/json"},
        {"/Index.html", nullptr, nullptr},
        {"/assets/KNOB-LIGHT.png", nullptr, nullptr},
        {"/missing.js", nullptr, nullptr},
        {"/vemo/", nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto resource = vemo::resources::lookup(pageFiles, c.path);
        if (c.body == nullptr)
        {
            EXPECT_FALSE(resource.has_value());
            continue;
        }
        ASSERT_TRUE(resource.has_value());
        EXPECT_EQ(resource->mimeType, c.mime);
        EXPECT_EQ(textOf(*resource), c.body);
    }
}

TEST(Resources, LookupByFileNameIgnoringFoldersAndQuery)
{
    // Files that exist today; the query and the folders do not matter.
    struct Case
    {
        const char* path;
        const char* file; // nullptr: nothing served
        const char* mime;
    };
    const Case cases[] = {
        {"/juce/index.js", "juce/index.js", "text/javascript"},
        {"/juce/index.js?v=2", "juce/index.js", "text/javascript"},
        {"/anything/index.js", "juce/index.js", "text/javascript"},
        {"index.js", "juce/index.js", "text/javascript"},
        {"/check_native_interop.js", "juce/check_native_interop.js", "text/javascript"},
        {"/presets.json?x=1#y", "presets.json", "application/json"},
        {"/Presets.json", nullptr, nullptr},
        {"/INDEX.JS", nullptr, nullptr},
        {"/missing.js", nullptr, nullptr},
        {"/juce/", nullptr, nullptr},
        {"/presets.json/", nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto resource = serve(c.path);
        if (c.file == nullptr)
        {
            EXPECT_FALSE(resource.has_value());
            continue;
        }
        ASSERT_TRUE(resource.has_value());
        EXPECT_EQ(resource->mimeType, c.mime);
        EXPECT_EQ(textOf(*resource), uiFile(c.file).loadFileAsString());
    }
}

TEST(Resources, RootEmptyAndQueryOnlyPathsAskForIndexHtml)
{
    // index.html arrives with the page; until then these paths must agree with
    // a direct request for it.
    for (const char* path : {"/", "", "/?x=1", "?x=1"})
    {
        SCOPED_TRACE(path);
        const auto direct = serve("/index.html");
        const auto root = serve(path);
        ASSERT_EQ(root.has_value(), direct.has_value());
        if (root)
        {
            EXPECT_EQ(root->data, direct->data);
            EXPECT_EQ(root->mimeType, "text/html");
        }
    }
}

TEST(Resources, EveryFileOfTheSetIsServedByNameWithItsType)
{
    ASSERT_GT(VemoUI::namedResourceListSize, 0);
    std::set<juce::String> names;
    for (int i = 0; i < VemoUI::namedResourceListSize; ++i)
    {
        const juce::String file = VemoUI::originalFilenames[i];
        SCOPED_TRACE(file);
        EXPECT_TRUE(names.insert(file).second) << "two files under ui/ share the name " << file;

        const auto resource = serve("/some/folder/" + file + "?cache=1");
        ASSERT_TRUE(resource.has_value());
        int size = 0;
        const auto* bytes = VemoUI::getNamedResource(VemoUI::namedResourceList[i], size);
        ASSERT_EQ(resource->data.size(), static_cast<size_t>(size));
        EXPECT_EQ(std::memcmp(resource->data.data(), bytes, resource->data.size()), 0);
        EXPECT_EQ(resource->mimeType, mimeFor(file.fromLastOccurrenceOf(".", false, false)));
    }
}

TEST(Resources, SetHoldsEveryFileUnderUiAndTheFrameworkBridge)
{
    // Built from whatever ui/ holds: each file there is in the set.
    juce::StringArray inSet;
    for (int i = 0; i < VemoUI::namedResourceListSize; ++i)
        inSet.add(VemoUI::originalFilenames[i]);
    int files = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator(juce::File(AMBREL_UI_DIR), true, "*", juce::File::findFiles))
    {
        ++files;
        EXPECT_TRUE(inSet.contains(entry.getFile().getFileName())) << entry.getFile().getFullPathName();
    }
    EXPECT_EQ(files, inSet.size());
    for (const char* required : {"presets.json", "index.js", "check_native_interop.js"})
        EXPECT_TRUE(inSet.contains(required)) << required;
}

TEST(Resources, MimeTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"html", "text/html"},
        {"HTML", "text/html"},
        {"js", "text/javascript"},
        {"Js", "text/javascript"},
        {"css", "text/css"},
        {"svg", "image/svg+xml"},
        {"PNG", "image/png"},
        {"webp", "image/webp"},
        {"jpg", "image/jpeg"},
        {"JPG", "image/jpeg"},
        {"json", "application/json"},
        {"WOFF2", "font/woff2"},
        {"jpeg", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"txt", "application/octet-stream"},
        {"LICENSE", "application/octet-stream"},
    };
    for (const auto& [extension, mime] : cases)
    {
        EXPECT_EQ(mimeFor(extension), mime) << extension;
        EXPECT_EQ(vemo::WebEditor::mimeFor(extension), mime) << extension;
    }
}

} // namespace

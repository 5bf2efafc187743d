#include "support/ArdourSession.h"

#include <string_view>

namespace vemo::e2e
{

namespace
{

// The plug-in's state blob: the framework's "VC2!" and length, then the XML
// of its STATE tree. Found by its text, wherever the format wraps it.
std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& bytes)
{
    // The bytes around it are binary (with zeros), so it is looked for as bytes.
    const auto* data = static_cast<const char*>(bytes.getData());
    const std::string_view all(data, bytes.getSize());
    const auto begin = all.find("<STATE");
    const auto end = all.find("</STATE>");
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
        return {};
    return juce::parseXML(juce::String::fromUTF8(data + begin, static_cast<int>(end + 8 - begin)));
}

// VST3: Ardour keeps the plug-in's own state (component and controller) in
// base64 in the node's "chunk".
std::unique_ptr<juce::XmlElement> vst3State(const juce::XmlElement& node)
{
    const auto* chunk = node.getChildByName("chunk");
    if (chunk == nullptr)
        return {};
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, chunk->getAllSubText().trim()))
        return {};
    return stateXml(decoded.getMemoryBlock());
}

// LV2: the plug-in's state is an LV2 state in the session's plugins folder,
// the framework's state string in its own base64 form.
std::unique_ptr<juce::XmlElement> lv2State(const juce::XmlElement& node, const juce::String& processorId,
                                           const juce::File& sessionFolder)
{
    const auto ttl = sessionFolder.getChildFile("plugins")
                         .getChildFile(processorId)
                         .getChildFile(node.getStringAttribute("state-dir"))
                         .getChildFile("state.ttl")
                         .loadFileAsString();
    const auto encoded =
        ttl.fromFirstOccurrenceOf("StateString> \"", false, false).upToFirstOccurrenceOf("\"", false, false);
    juce::MemoryBlock bytes;
    if (encoded.isEmpty() || !bytes.fromBase64Encoding(encoded))
        return {};
    return stateXml(bytes);
}

// "TIME VALUE" lines of an automation list.
std::vector<std::pair<double, double>> events(const juce::XmlElement& list)
{
    std::vector<std::pair<double, double>> found;
    if (const auto* text = list.getChildByName("events"))
        for (const auto& line : juce::StringArray::fromLines(text->getAllSubText()))
        {
            const auto fields = juce::StringArray::fromTokens(line.trim(), " ", "");
            if (fields.size() == 2)
                found.emplace_back(fields[0].trimCharactersAtStart("a").getDoubleValue(),
                                   fields[1].getDoubleValue());
        }
    return found;
}

} // namespace

std::optional<SavedPlugin> readSavedPlugin(const juce::File& sessionFolder, std::string& why)
{
    const auto session = juce::parseXML(sessionFolder.getChildFile("ambrel.ardour"));
    if (session == nullptr)
    {
        why = "the session file cannot be read";
        return std::nullopt;
    }
    const juce::XmlElement* processor = nullptr;
    for (auto* routes : session->getChildWithTagNameIterator("Routes"))
        for (auto* route : routes->getChildWithTagNameIterator("Route"))
            for (auto* p : route->getChildWithTagNameIterator("Processor"))
                if (p->getStringAttribute("name") == "Ambrel")
                    processor = p;
    if (processor == nullptr)
    {
        why = "no Ambrel in the session";
        return std::nullopt;
    }

    SavedPlugin saved;
    const auto* node = processor->getChildByName("vst3");
    const bool vst3 = node != nullptr;
    if (!vst3)
        node = processor->getChildByName("lv2");
    if (node == nullptr)
    {
        why = "no plug-in node in Ambrel's processor";
        return std::nullopt;
    }
    saved.presetLabel = node->getStringAttribute("last-preset-label").toStdString();
    saved.presetModified = node->getIntAttribute("parameter-changed-since-last-preset") != 0;

    // Ardour's controls read their values from the plug-in node's ports (the
    // VST3's in parameter order, the LV2's by symbol); the controls' own
    // saved values are only what they were last set to.
    std::map<juce::String, juce::String> names;    // automation id -> control name
    std::map<juce::String, juce::String> bySymbol; // LV2 port symbol -> control name
    std::map<int, juce::String> byIndex;           // parameter index -> control name
    for (auto* control : processor->getChildWithTagNameIterator("Controllable"))
    {
        const auto name = control->getStringAttribute("name");
        saved.keptControls[name.toStdString()] = control->getDoubleAttribute("value");
        names["parameter-" + control->getStringAttribute("parameter")] = name;
        byIndex[control->getIntAttribute("parameter")] = name;
        if (control->hasAttribute("symbol"))
            bySymbol[control->getStringAttribute("symbol")] = name;
    }
    int index = 0;
    for (auto* port : node->getChildWithTagNameIterator("Port"))
    {
        const auto& lookup = vst3 ? byIndex[index++] : bySymbol[port->getStringAttribute("symbol")];
        if (lookup.isNotEmpty())
            saved.controls[lookup.toStdString()] = port->getDoubleAttribute("value");
    }
    if (const auto* automation = processor->getChildByName("Automation"))
        for (auto* list : automation->getChildWithTagNameIterator("AutomationList"))
            if (const auto it = names.find(list->getStringAttribute("automation-id")); it != names.end())
                if (auto found = events(*list); !found.empty())
                    saved.automation[it->second.toStdString()] = std::move(found);

    const auto state =
        vst3 ? vst3State(*node) : lv2State(*node, processor->getStringAttribute("id"), sessionFolder);
    if (state == nullptr)
    {
        why = "the plug-in's own state cannot be read";
        return std::nullopt;
    }
    saved.pluginPreset = state->getStringAttribute("presetName").toStdString();
    for (auto* param : state->getChildWithTagNameIterator("PARAM"))
        saved.pluginValues[param->getStringAttribute("id").toStdString()] =
            param->getDoubleAttribute("value");
    return saved;
}

} // namespace vemo::e2e

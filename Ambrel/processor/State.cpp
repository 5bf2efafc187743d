// The plug-in state the host keeps in its project: the parameter tree (plain
// values, current preset identity, the page's UI string) as XML inside the
// framework's binary wrapper, with a format version.

#include "processor/FxProcessor.h"
#include "processor/Utf8Text.h"

#include <algorithm>
#include <cmath>

namespace vemo
{
namespace
{

const juce::Identifier stateType{"STATE"};
const juce::Identifier versionProperty{"version"};
constexpr int stateVersion = 1;

// The framework's XML-in-binary wrapper: "VC2!", the text length, the text.
constexpr juce::uint32 xmlMagic = 0x21324356;

// The framework's XML reader recurses once per element level and expands the
// entities a DOCTYPE declares without bound. Our states hold seventeen tags and
// no DOCTYPE; texts far beyond that are damaged or hostile, and reading them
// could exhaust the stack or memory of the host.
constexpr int maxTags = 512;

bool isReadableStateText(const juce::String& text)
{
    if (text.isEmpty() || text.containsIgnoreCase("<!DOCTYPE"))
        return false;
    // A processing instruction followed by text inside an element sends the
    // framework's XML reader into an endless loop. Ours only writes the XML
    // declaration, first.
    const int declaration = text.indexOf("<?");
    if (declaration >= 0 &&
        (text.substring(0, declaration).trim().isNotEmpty() || text.indexOf(declaration + 2, "<?") >= 0))
        return false;
    int tags = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p == '<' && ++tags > maxTags)
            return false;
    return true;
}

// The same reading as the framework's getXmlFromBinary, with the checks above
// before the text is parsed.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != xmlMagic)
        return {};
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return {};
    const auto text = decodeUtf8Text(juce::addBytesToPointer(data, 8),
                                     static_cast<std::size_t>(std::min(sizeInBytes - 8, length)));
    if (!text)
        return {};
    if (!isReadableStateText(*text))
        return {};
    return juce::parseXML(*text);
}

// A "value" that reads as NaN or infinity would reach the signal path as such;
// without the attribute the parameter takes its default, as for a missing one.
void dropNonFiniteValues(juce::XmlElement& root)
{
    for (auto* param : root.getChildWithTagNameIterator("PARAM"))
        if (param->hasAttribute("value") && !std::isfinite(param->getDoubleAttribute("value")))
            param->removeAttribute("value");
}

} // namespace

void FxProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty(versionProperty, stateVersion, nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void FxProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = readStateXml(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(stateType.toString()))
        return;

    dropNonFiniteValues(*xml);

    auto tree = juce::ValueTree::fromXml(*xml);
    // A root written in another letter case is read, but the tree keeps its
    // own type so that every state written afterwards says "STATE".
    if (!tree.hasType(stateType))
    {
        juce::ValueTree renamed(stateType);
        renamed.copyPropertiesAndChildrenFrom(tree, nullptr);
        tree = renamed;
    }

    // The framework would give a parameter without a child its default; a
    // state that does not mention a parameter leaves it as it is instead.
    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (parameter == nullptr || tree.getChildWithProperty("id", parameter->paramID).isValid())
            continue;
        juce::ValueTree child("PARAM");
        child.setProperty("id", parameter->paramID, nullptr);
        child.setProperty("value", static_cast<double>(parameter->convertFrom0to1(parameter->getValue())),
                          nullptr);
        tree.appendChild(child, nullptr);
    }

    const ScopedBulkChange bulk(*this);
    apvts.replaceState(tree);

    // The host's program follows the restored identity, but only for a
    // factory preset: a user preset of the same name is not that program.
    const auto name = presetName();
    const auto it = std::find_if(factoryPresets.begin(), factoryPresets.end(),
                                 [&](const Preset& p) { return p.name == name; });
    currentProgram = it != factoryPresets.end() ? static_cast<int>(it - factoryPresets.begin()) : 0;
    if (presetKind() != "factory")
        currentProgram = 0;

    presetSerial.fetch_add(1);
}

} // namespace vemo

/*
 * Serves the calls the page's script makes into the plug-in: a name and an argument list come in,
 * and each name is routed to the processor (undo history, presets, page values, the page's own
 * stored state) or to the window holding the view (sizing, keys, focus). Arguments are read
 * leniently, so missing or mistyped ones become empty text or 0 instead of failing. presetList and
 * levels build the plain objects the page reads back, the first also returned after each preset
 * change.
 */
#include "editor/NativeFunctions.h"

#include "editor/UiLog.h"

namespace vemo
{
namespace
{

// The page's own state is stored as text under this property of the parameter tree's state, next
// to the parameters.
const juce::Identifier uiProperty{"ui"};
// The undo step description that stepHistory compares to tell a preset load from other steps.
const juce::String presetTransaction{"Preset"};
// The CMake project's version (AMBREL_VERSION), as the host and the packages show it.
constexpr const char* pluginVersion = AMBREL_VERSION;

// A missing argument counts as an empty value.
juce::var argument(const juce::Array<juce::var>& arguments, int index)
{
    return index < arguments.size() ? arguments.getReference(index) : juce::var();
}

juce::String text(const juce::Array<juce::var>& arguments, int index)
{
    return argument(arguments, index).toString();
}

// Numbers stay numbers; texts are read by their leading number; anything
// else (missing, objects, undefined) is 0.
double number(const juce::Array<juce::var>& arguments, int index)
{
    const auto value = argument(arguments, index);
    // Texts give their leading number: "12.5px" gives 12.5, "abc" gives 0.
    if (value.isString())
        return value.toString().getDoubleValue();
    // A bool converts as 1 or 0.
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return static_cast<double>(value);
    return 0.0;
}

} // namespace

NativeFunctions::NativeFunctions(FxProcessor& p, Window& w, juce::File log)
    : processor(p)
    , window(w)
    , logFile(std::move(log))
{
}

// Unknown names, and calls with nothing to return, answer with an empty var.
juce::var NativeFunctions::call(const juce::String& name, const juce::Array<juce::var>& arguments)
{
    if (name == "defaults")
        return defaults();
    if (name == "undo" || name == "redo")
    {
        stepHistory(name == "redo");
        return {};
    }
    if (name == "getUiState")
        return processor.getParameterTree().state.getProperty(uiProperty, juce::String()).toString();
    if (name == "setUiState")
    {
        // No undo manager is passed, so storing the page's state adds no undo step.
        processor.getParameterTree().state.setProperty(uiProperty, text(arguments, 0), nullptr);
        return {};
    }
    if (name == "setStageSize")
    {
        window.setStageSize(number(arguments, 0), number(arguments, 1));
        return {};
    }
    if (name == "setWindowWidth")
    {
        window.setWindowWidth(number(arguments, 0));
        return {};
    }
    if (name == "presets")
        return presetList(processor);
    if (name == "loadPreset")
    {
        // Returns the fresh list so the page updates its menus in the same round trip.
        processor.loadPreset(text(arguments, 0), text(arguments, 1));
        return presetList(processor);
    }
    if (name == "savePreset")
    {
        const auto saved = processor.saveUserPreset(text(arguments, 0));
        auto list = presetList(processor);
        list.getDynamicObject()->setProperty("saved", saved);
        return list;
    }
    if (name == "deletePreset")
    {
        processor.deleteUserPreset(text(arguments, 0));
        return presetList(processor);
    }
    if (name == "revealPresets")
    {
        processor.revealUserPresets();
        return {};
    }
    if (name == "applyValues")
    {
        processor.applyPageValues(argument(arguments, 0));
        return {};
    }
    if (name == "passKey")
    {
        // ("keydown" or "keyup", code, modifier bits)
        window.passKey(text(arguments, 0) == "keydown", text(arguments, 1),
                       static_cast<int>(number(arguments, 2)));
        return {};
    }
    if (name == "keepFocus")
    {
        window.keepFocus();
        return {};
    }
    if (name == "vemoLog")
    {
        uilog::append(logFile, text(arguments, 0));
        return {};
    }
    return {};
}

juce::var NativeFunctions::defaults() const
{
    // Values are normalised: the low gain, -18 to 18 dB with default 0, reports 0.5.
    auto* object = new juce::DynamicObject();
    for (auto* p : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p))
            object->setProperty(parameter->paramID, static_cast<double>(parameter->getDefaultValue()));
    return juce::var(object);
}

void NativeFunctions::stepHistory(bool forward)
{
    auto& undo = processor.getUndoManager();
    // Pending parameter values go into the tree first, so the latest change is
    // part of the history before stepping.
    processor.getParameterTree().copyState();
    // Read before stepping, since afterwards the description names a different step.
    const auto name = forward ? undo.getRedoDescription() : undo.getUndoDescription();

    // The whole undo or redo runs inside one bulk change, so its many parameter writes reach the
    // audio side together.
    const FxProcessor::ScopedBulkChange bulk(processor);
    if (forward)
        undo.redo();
    else
        undo.undo();
    if (name == presetTransaction)
        processor.presetSerial.fetch_add(1);
}

// Builds {factory, user, current: {kind, name}, keep, version}, one entry per preset as presetVar
// shapes it.
juce::var NativeFunctions::presetList(const FxProcessor& processor)
{
    juce::Array<juce::var> factory;
    for (const auto& preset : processor.getFactoryPresets())
        factory.add(processor.presetVar(preset));

    juce::Array<juce::var> user;
    for (const auto& preset : processor.userPresets())
        user.add(processor.presetVar(preset));

    auto* current = new juce::DynamicObject();
    current->setProperty("kind", processor.presetKind());
    current->setProperty("name", processor.presetName());

    juce::Array<juce::var> keep;
    for (const auto& id : processor.getKeepIds())
        keep.add(id);

    auto* list = new juce::DynamicObject();
    list->setProperty("factory", factory);
    list->setProperty("user", user);
    list->setProperty("current", juce::var(current));
    list->setProperty("keep", keep);
    list->setProperty("version", pluginVersion);
    return juce::var(list);
}

// Builds {in, out, canUndo, canRedo, preset} and lets the processor add its own fields through
// uiLevels.
juce::var NativeFunctions::levels(FxProcessor& processor)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("in", static_cast<double>(processor.takeInputPeak()));
    object->setProperty("out", static_cast<double>(processor.takeOutputPeak()));
    object->setProperty("canUndo", processor.getUndoManager().canUndo());
    object->setProperty("canRedo", processor.getUndoManager().canRedo());
    object->setProperty("preset", processor.getPresetSerial());
    processor.uiLevels(*object);
    return juce::var(object);
}

} // namespace vemo

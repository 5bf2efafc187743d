/*
 * Tests the bridge of native functions the web page calls, on a real plug-in instance with a real
 * editor that is never shown. SetUp makes the editor and then the bridge over both, and every call
 * goes through call() by name with an array of juce::var arguments. One test sends every listed
 * function a set of malformed argument lists and checks each answer's shape and that parameters
 * stay in range. The others check defaults, how undo and redo move the preset serial and the
 * change sequence, applyValues, the UI state carried through the host state, preset list, save and
 * delete, window sizing, the log file and the levels payload.
 */
#include "editor/NativeFunctions.h"
#include "PluginFixture.h"
#include "editor/UiLog.h"
#include "editor/WebEditor.h"

#include <regex>

namespace
{

using Args = juce::Array<juce::var>;

// Keys come in the object's property order; anything that is not an object gives an empty list, so
// a void or array answer never matches a non-empty key list.
juce::StringArray keysOf(const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add(p.name.toString());
    return keys;
}

// The bridge on the real plug-in, with the real (never shown) editor as its
// window and the log where the editor puts it.
class Bridge : public testing_support::PluginTest
{
  protected:
    // The editor is built before the bridge because the bridge is given references to the plug-in
    // and the editor.
    void SetUp() override
    {
        PluginTest::SetUp();
        editor = std::make_unique<vemo::WebEditor>(*fx);
        // The log file is named after the plug-in, the file the log test reads back.
        bridge = std::make_unique<vemo::NativeFunctions>(*fx, *editor, vemo::uilog::logFile(fx->getName()));
    }
    void TearDown() override
    {
        // The bridge goes first since it refers to the editor.
        bridge.reset();
        editor.reset();
    }

    // Arguments default to an empty list, as when the page passes none.
    juce::var call(const juce::String& name, const Args& args = {}) { return bridge->call(name, args); }

    std::unique_ptr<vemo::WebEditor> editor;
    std::unique_ptr<vemo::NativeFunctions> bridge;
};

TEST_F(Bridge, OddArgumentsAreNeverRejected)
{
    // The object is reference counted by juce::var, which takes it over once wrapped below.
    auto* object = new juce::DynamicObject();
    object->setProperty("low", "not a number");
    object->setProperty("mode", 99);
    object->setProperty("nonsense", juce::var(Args{1, 2}));
    // Argument lists of every odd kind: none, void, undefined, wrong types, a nested array, an
    // object with bad values and unknown keys, empty strings, NaN and infinity, and a long
    // repeated string with path separators.
    const Args oddArgs[] = {
        {},
        {juce::var()},
        {juce::var::undefined(), juce::var::undefined()},
        {42},
        {3.5, "x", true},
        {juce::var(Args{1, "a"})},
        {juce::var(object)},
        {"", "", "", "", ""},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()},
        {juce::String::repeatedString("\xe2\x82\xac/..\\", 300)},
    };
    // These three functions answer with the whole preset list object.
    const juce::StringArray listAnswers{"presets", "loadPreset", "deletePreset"};
    // Every name in the bridge's table meets every argument list.
    for (const auto* name : vemo::NativeFunctions::names)
        for (const auto& args : oddArgs)
        {
            // The trace names the function and its arguments, so a failure shows which pair caused
            // it.
            SCOPED_TRACE(juce::String(name) + " " + juce::JSON::toString(juce::var(args), true));
            const auto answer = call(name, args);
            // Each answer keeps its normal shape whatever came in: 14 defaults, a string for the
            // UI state, the list for preset calls, a saved name for savePreset, and void from
            // every other function.
            if (juce::String(name) == "defaults")
                EXPECT_EQ(keysOf(answer).size(), 14);
            else if (juce::String(name) == "getUiState")
                EXPECT_TRUE(answer.isString());
            else if (listAnswers.contains(name))
                EXPECT_EQ(keysOf(answer),
                          (juce::StringArray{"factory", "user", "current", "keep", "version"}));
            else if (juce::String(name) == "savePreset")
                EXPECT_TRUE(answer["saved"].isString());
            else
                EXPECT_TRUE(answer.isVoid());
        }
    // Whatever arrived, every parameter holds a value inside its range.
    for (auto* p : fx->getParameters())
        EXPECT_TRUE(p->getValue() >= 0.0f && p->getValue() <= 1.0f) << p->getName(32);
    // An even change sequence shows that every bulk change opened by these calls was also closed,
    // each bracket adding 2.
    EXPECT_EQ(fx->getChangeSeq() % 2, 0);
}

TEST_F(Bridge, Defaults)
{
    // The argument is ignored.
    const auto defaults = call("defaults", {"ignored"});
    // Keys come in this fixed order.
    EXPECT_EQ(keysOf(defaults).joinIntoString(","),
              "low,mid,midfreq,high,drive,mix,hpf,hpffreq,lpf,lpffreq,curve,mode,output,bypass");
    const std::pair<const char*, double> expected[] = {{"midfreq", 0.5}, {"drive", 0.25}, {"mix", 1.0},
                                                       {"mode", 0.0},    {"bypass", 0.0}, {"low", 0.5}};
    for (const auto& [id, value] : expected)
        EXPECT_NEAR(static_cast<double>(defaults[id]), value, 1e-6) << id;
}

// The preset serial counts steps that change the preset: loading, undoing the load and redoing it
// each add 1, while undoing or redoing a knob step adds nothing.
TEST_F(Bridge, UndoAndRedoBumpPresetSerialOnlyOverPresetSteps)
{
    auto& undo = fx->getUndoManager();
    const auto before = values();
    const int serial0 = fx->getPresetSerial();

    // The preset is picked by kind and name, and the answer is the updated list with the loaded
    // preset as current.
    const auto list = call("loadPreset", {"factory", "Coconut Kick"});
    EXPECT_EQ(list["current"]["name"].toString(), "Coconut Kick");
    const auto loaded = values();
    ASSERT_NE(loaded, before);
    EXPECT_EQ(fx->getPresetSerial(), serial0 + 1);

    int seq = fx->getChangeSeq();
    call("undo");
    EXPECT_EQ(values(), before);
    EXPECT_EQ(fx->getPresetSerial(), serial0 + 2);
    // One undo is one bracketed bulk change, so the sequence moves by 2.
    EXPECT_EQ(fx->getChangeSeq(), seq + 2);
    EXPECT_EQ(fx->presetName(), "Coconut Kick"); // the identity is not in the history

    call("redo");
    EXPECT_EQ(values(), loaded);
    EXPECT_EQ(fx->getPresetSerial(), serial0 + 3);

    // A knob drag: a gesture that the attachment opens as its own step.
    undo.beginNewTransaction();
    // Set inside a fresh transaction, this change becomes an undo step of its own, like a knob
    // drag.
    setPlain("drive", 0.9f);
    call("undo");
    EXPECT_EQ(values(), loaded);
    // Undoing a step that was not a preset leaves the serial where it was.
    EXPECT_EQ(fx->getPresetSerial(), serial0 + 3);
    call("redo");
    EXPECT_NEAR(plain("drive"), 0.9f, 1e-4f);
    EXPECT_EQ(fx->getPresetSerial(), serial0 + 3);

    // Nothing left to redo: still a bracketed bulk change, nothing else.
    seq = fx->getChangeSeq();
    const auto now = values();
    // The extra argument is ignored.
    call("redo", {"junk"});
    // Even with nothing to redo, the bracket is still opened and closed, adding 2.
    EXPECT_EQ(fx->getChangeSeq(), seq + 2);
    EXPECT_EQ(values(), now);
    EXPECT_EQ(fx->getPresetSerial(), serial0 + 3);
}

TEST_F(Bridge, ApplyValues)
{
    // The apply serial counts calls that brought an object, whether or not any value changed.
    const int seq = fx->getChangeSeq();
    const int apply = fx->getApplySerial();
    const int serial = fx->getPresetSerial();
    const auto before = values();

    auto* onlyBypass = new juce::DynamicObject();
    onlyBypass->setProperty("bypass", true);
    // A lone bypass leaves values() as it was, yet still counts as one apply and one bracketed
    // change.
    EXPECT_TRUE(call("applyValues", {juce::var(onlyBypass)}).isVoid());
    EXPECT_EQ(values(), before);
    EXPECT_EQ(fx->getChangeSeq(), seq + 2);
    EXPECT_EQ(fx->getApplySerial(), apply + 1);

    // Void, JSON text, an array and a number are not objects: the text is not parsed, and none of
    // them moves either counter.
    for (const auto& notObject : {juce::var(), juce::var("{\"low\": 3}"), juce::var(Args{3}), juce::var(1)})
        call("applyValues", {notObject});
    EXPECT_EQ(fx->getChangeSeq(), seq + 2);
    EXPECT_EQ(fx->getApplySerial(), apply + 1);

    auto* some = new juce::DynamicObject();
    some->setProperty("low", 3);
    // A choice parameter is set by its text.
    some->setProperty("mode", "Sat");
    call("applyValues", {juce::var(some)});
    EXPECT_NEAR(plain("low"), 3.0f, 1e-4f);
    EXPECT_EQ(param("mode").getCurrentValueAsText(), "Sat");
    EXPECT_NEAR(plain("drive"), 0.25f, 1e-4f); // absent ids stay
    EXPECT_EQ(fx->getApplySerial(), apply + 2);
    // Applied values do not count as a preset step, though the undo step they make is described as
    // "Preset".
    EXPECT_EQ(fx->getPresetSerial(), serial);
    EXPECT_EQ(fx->getUndoManager().getUndoDescription(), "Preset");
}

TEST_F(Bridge, UiStateRoundTripsThroughTheHostState)
{
    // Before anything is set, the UI state is an empty string, not void.
    EXPECT_EQ(call("getUiState"), juce::var(juce::String()));
    call("setUiState", {R"({"drawer":true,"size":1.25})"});
    EXPECT_EQ(call("getUiState").toString(), R"({"drawer":true,"size":1.25})");

    juce::MemoryBlock blob;
    // The UI state travels in the plug-in's state blob to a fresh instance.
    fx->getStateInformation(blob);
    auto other = makePlugin();
    other->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    // A second bridge on the other plug-in, sharing the editor and given an empty log file, sees
    // the restored state, so it is kept by the plug-in.
    vemo::NativeFunctions otherBridge(*other, *editor, {});
    EXPECT_EQ(otherBridge.call("getUiState", {}).toString(), R"({"drawer":true,"size":1.25})");

    // A non-string is stored as its text, and no argument clears the state.
    call("setUiState", {42});
    EXPECT_EQ(call("getUiState").toString(), "42");
    call("setUiState", {});
    EXPECT_EQ(call("getUiState").toString(), "");
}

TEST_F(Bridge, PresetListSaveAndDelete)
{
    const auto list = call("presets");
    EXPECT_EQ(keysOf(list), (juce::StringArray{"factory", "user", "current", "keep", "version"}));
    // A fresh user folder: 25 factory presets and no user ones.
    EXPECT_EQ(list["factory"].size(), 25);
    EXPECT_EQ(list["user"].size(), 0);
    // keep names the values presets leave alone, and no factory preset carries a bypass value.
    EXPECT_EQ(list["keep"], juce::var(Args{"bypass"}));
    EXPECT_EQ(list["version"].toString(), AMBREL_VERSION);
    EXPECT_EQ(keysOf(list["current"]), (juce::StringArray{"kind", "name"}));
    EXPECT_EQ(list["current"]["name"].toString(), "Default");
    for (const auto& preset : *list["factory"].getArray())
        EXPECT_FALSE(keysOf(preset["values"]).contains("bypass"));
    // The editor builds the same list, compared as JSON text.
    EXPECT_EQ(juce::JSON::toString(editor->presetList()), juce::JSON::toString(list));

    // The name is trimmed and the slash and question mark are dropped: "  My/Preset? " is saved as
    // "MyPreset".
    const auto saved = call("savePreset", {"  My/Preset? "});
    EXPECT_EQ(saved["saved"].toString(), "MyPreset");
    EXPECT_EQ(keysOf(saved), (juce::StringArray{"factory", "user", "current", "keep", "version", "saved"}));
    EXPECT_EQ(saved["user"].size(), 1);
    EXPECT_EQ(saved["current"]["kind"].toString(), "user");
    EXPECT_TRUE(fx->userPresetDir().getChildFile("MyPreset.json").existsAsFile());

    // A blank or missing name saves nothing and reports an empty name; a number is saved under its
    // text.
    EXPECT_EQ(call("savePreset", {"   "})["saved"].toString(), "");
    EXPECT_EQ(call("savePreset", {})["saved"].toString(), "");
    EXPECT_EQ(call("savePreset", {123})["saved"].toString(), "123");

    const auto afterDelete = call("deletePreset", {"MyPreset"});
    EXPECT_FALSE(fx->userPresetDir().getChildFile("MyPreset.json").exists());
    EXPECT_EQ(afterDelete["current"]["kind"].toString(), "user"); // "123" is current now
    call("deletePreset", {123});
    // Deleting an unknown name still answers with the list; with no user presets left, current
    // falls back to the factory "Default".
    const auto empty = call("deletePreset", {"no such preset"});
    EXPECT_EQ(empty["user"].size(), 0);
    EXPECT_EQ(empty["current"]["kind"].toString(), "factory");
    EXPECT_EQ(empty["current"]["name"].toString(), "Default");

    // Revealing answers void and leaves the user folder in place.
    EXPECT_TRUE(call("revealPresets").isVoid());
    EXPECT_TRUE(fx->userPresetDir().isDirectory());
}

TEST_F(Bridge, WindowSizeFunctionsReachTheEditor)
{
    call("setWindowWidth", {"1080px"}); // text read by its leading number
    EXPECT_EQ(editor->getWidth(), 1080);
    // Setting the width also sets the height from the editor's aspect.
    EXPECT_EQ(editor->getHeight(), 854);

    call("setStageSize", {1200, 600});
    EXPECT_DOUBLE_EQ(editor->getAspect(), 2.0);
    // The stage's 1200 by 600 gives aspect 2, and the 1080 width then gives a height of 540.
    EXPECT_EQ(editor->getHeight(), 540);

    call("setStageSize", {300}); // a missing height counts as 0, then as 1
    // The height taken as 1 gives 300 / 1 = 300.
    EXPECT_DOUBLE_EQ(editor->getAspect(), 300.0);

    call("setWindowWidth", {});
    // Without an argument the width becomes 648.
    EXPECT_EQ(editor->getWidth(), 648);
}

TEST_F(Bridge, VemoLogWritesOneLinePerCall)
{
    // One line per call: a timestamp with milliseconds and a zone or Z, a space, the message as
    // text (a number as "2.5", nothing for no argument) and a CRLF.
    call("vemoLog", {"hello page"});
    call("vemoLog", {2.5});
    call("vemoLog", {});
    const auto text = vemo::uilog::logFile("Ambrel").loadFileAsString().toStdString();
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) )";
    EXPECT_TRUE(
        std::regex_match(text, std::regex(stamp + "hello page\r\n" + stamp + "2\\.5\r\n" + stamp + "\r\n")))
        << text;
}

TEST_F(Bridge, LevelsPayloadTakesAndClearsThePeaks)
{
    // Prepared first so processBlock runs at a known rate and block size.
    fx->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    buffer.setSample(0, 10, 0.5f);
    // Peaks of 0.5 on one channel and -0.75 on the other; the input level reports 0.75, the
    // largest magnitude over both.
    buffer.setSample(1, 20, -0.75f);
    juce::MidiBuffer midi;
    fx->processBlock(buffer, midi);

    // levels() takes the peaks and clears them, so the next call reports 0 in and out.
    const auto first = vemo::NativeFunctions::levels(*fx);
    EXPECT_EQ(keysOf(first), (juce::StringArray{"in", "out", "canUndo", "canRedo", "preset"}));
    EXPECT_DOUBLE_EQ(static_cast<double>(first["in"]), 0.75);
    EXPECT_TRUE(first["canUndo"].isBool());
    EXPECT_FALSE(static_cast<bool>(first["canRedo"]));
    // The preset field carries the preset serial.
    EXPECT_EQ(static_cast<int>(first["preset"]), fx->getPresetSerial());

    const auto second = vemo::NativeFunctions::levels(*fx);
    EXPECT_EQ(static_cast<double>(second["in"]), 0.0);
    EXPECT_EQ(static_cast<double>(second["out"]), 0.0);

    // Loading a preset makes undo possible and moves the preset field up by exactly 1.
    call("loadPreset", {"factory", "Coconut Kick"});
    const auto third = vemo::NativeFunctions::levels(*fx);
    EXPECT_TRUE(static_cast<bool>(third["canUndo"]));
    EXPECT_EQ(static_cast<int>(third["preset"]), static_cast<int>(first["preset"]) + 1);
}

} // namespace

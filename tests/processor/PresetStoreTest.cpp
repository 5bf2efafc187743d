// The preset store: the factory bank and host programs, loading and applying
// values, undo, user preset files (saving, listing, deleting, revealing) and
// the parameters presets never touch.

#include "PluginFixture.h"
#include "editor/UiLog.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

using testing_support::PluginTest;

// A failed ASSERT in a void helper returns only from the helper, so the calling test goes on. The
// parent folder is created first, because the preset folder does not exist until something is
// written.
void writeFile(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    // Writes the text without a byte-order mark and with LF line ends.
    ASSERT_TRUE(file.replaceWithText(text, false, false, "\n"));
}

// Compares the values one by one and names the index of each parameter that differs; the sizes
// must match first.
void expectSameValues(const std::vector<float>& a, const std::vector<float>& b, float tolerance = 1e-6f)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "parameter " << i;
}

juce::StringArray names(const std::vector<vemo::FxProcessor::Preset>& presets)
{
    juce::StringArray result;
    for (const auto& p : presets)
        result.add(p.name);
    return result;
}

// Counts what the host hears: value changes and gestures.
struct HostEars final : juce::AudioProcessorListener
{
    // Counts each parameter value the processor reports to its listeners.
    int changes = 0;
    int gestures = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    // Only the start of a gesture is counted; the end is not overridden.
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
};

class Presets : public PluginTest
{
  protected:
    // By full path: the framework reads a child name starting with '~' as a home folder.
    juce::File presetFile(const juce::String& name)
    {
        // Each preset is its name plus .json, and the folder need not exist yet.
        return juce::File(fx->userPresetDir().getFullPathName() + "/" + name + ".json");
    }

    // Moves every parameter but bypass away from its default.
    void scramble()
    {
        // Defaults below 0.5 go to 0.9 and the rest to 0.1, so every value moves. Bypass, which
        // defaults to off, ends up on, and later tests rely on this to show that loads leave it
        // on.
        for (auto* p : fx->getParameters())
            p->setValueNotifyingHost(p->getDefaultValue() < 0.5f ? 0.9f : 0.1f);
    }
};

TEST_F(Presets, FactoryBankIsTheHostsProgramList)
{
    const std::vector<std::pair<const char*, const char*>> bank{
        {"Default", ""},
        {"Coconut Kick", "Drums"},
        {"Snare Feathers", "Drums"},
        {"Tiki Room Overheads", "Drums"},
        {"Jungle Smash", "Drums"},
        {"Mango Bass", "Bass"},
        {"Growl Branch", "Bass"},
        {"Deep Canopy", "Bass"},
        {"Pluck & Snap", "Bass"},
        {"Silk Plumage", "Vocals"},
        {"Front Perch", "Vocals"},
        {"Radio Zindle", "Vocals"},
        {"Warm Whisper", "Vocals"},
        {"Island Strum", "Guitar & Keys"},
        {"Velvet Keys", "Guitar & Keys"},
        {"Hot Pepper Lead", "Guitar & Keys"},
        {"Lagoon Pad", "Guitar & Keys"},
        {"Golden Hour", "Mix Bus"},
        {"Rainforest Glue", "Mix Bus"},
        {"Clean Air", "Mix Bus"},
        {"Sunset Tape", "Mix Bus"},
        {"Squawk Box", "Colour"},
        {"Feather Fuzz", "Colour"},
        {"Quillo Talk", "Colour"},
        {"Lo-Fi Lagoon", "Colour"},
    };
    // There are 25 host programs, one for each bank entry, with Default first at index 0.
    ASSERT_EQ(fx->getNumPrograms(), 25);
    ASSERT_EQ(fx->getFactoryPresets().size(), bank.size());
    for (size_t i = 0; i < bank.size(); ++i)
    {
        EXPECT_EQ(fx->getProgramName(static_cast<int>(i)), bank[i].first);
        EXPECT_EQ(fx->getFactoryPresets()[i].category, bank[i].second);
    }
    // Bypass is the only id in the keep list.
    EXPECT_EQ(fx->getKeepIds(), juce::StringArray{"bypass"});

    // Every value in the bank is inside its parameter's range: reading it back
    // through the stored-value rules changes nothing.
    for (const auto& preset : fx->getFactoryPresets())
    {
        // presetVar rebuilds a preset's values through the stored-value rules. A bank value
        // outside its range would come back clamped and differ from the original.
        const auto object = fx->presetVar(preset);
        for (const auto& [id, value] : preset.values)
        {
            const auto canonical = object["values"][id];
            // Numbers are compared with a tolerance for the four-decimal rounding; strings and
            // booleans must match exactly.
            if (value.isDouble() || value.isInt())
                EXPECT_NEAR(static_cast<double>(canonical), static_cast<double>(value),
                            1e-4 + 1e-6 * std::abs(static_cast<double>(value)))
                    << preset.name << " " << id.toString();
            else
                EXPECT_EQ(canonical, value) << preset.name << " " << id.toString();
        }
    }
}

TEST_F(Presets, ProgramSevenLoadsDeepCanopy)
{
    // Scrambling first means each expected value must come from the preset and not from the
    // defaults.
    scramble();
    fx->setCurrentProgram(7);
    EXPECT_EQ(fx->getCurrentProgram(), 7);
    EXPECT_EQ(fx->presetKind(), "factory");
    EXPECT_EQ(fx->presetName(), "Deep Canopy");

    const std::vector<std::pair<const char*, float>> expected{
        {"low", 4.5f},   {"mid", -2.5f}, {"midfreq", 500.0f}, {"high", -4.0f},  {"drive", 0.3f},
        {"mix", 1.0f},   {"hpf", 0.0f},  {"hpffreq", 80.0f},  {"lpf", 1.0f},    {"lpffreq", 5000.0f},
        {"curve", 0.0f}, {"mode", 0.0f}, {"output", 0.0f},    {"bypass", 1.0f}, // bypass is never touched
    };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR(plain(id), value, std::abs(value) * 1e-5f + 1e-5f) << id;

    // The same index again, a negative one and one past the end do nothing.
    const int serial = fx->getPresetSerial();
    // The index already loaded, -1 and 25 (one past the last) are all ignored. The serial, which
    // goes up on each load, stays the same.
    for (int index : {7, -1, 25})
        fx->setCurrentProgram(index);
    EXPECT_EQ(fx->getPresetSerial(), serial);
    EXPECT_EQ(fx->getCurrentProgram(), 7);
}

TEST_F(Presets, DefaultResetsEverythingButBypass)
{
    scramble();
    // Every parameter except bypass returns exactly to its default. Bypass keeps the on state that
    // scramble gave it.
    fx->loadPreset("factory", "Default");
    for (auto* p : fx->getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(p)->paramID;
        if (id == "bypass")
            EXPECT_EQ(p->getValue(), 1.0f);
        else
            EXPECT_EQ(p->getValue(), p->getDefaultValue()) << id;
    }
}

TEST_F(Presets, LoadingResetsMissingValuesButThePageChangesOnlyWhatItNames)
{
    writeFile(presetFile("Only Low"), R"({"values": {"low": 3}})");

    scramble();
    // A user load resets the parameters its file omits to their defaults: mid back to 0 dB and mix
    // back to 100 %.
    fx->loadPreset("user", "Only Low");
    EXPECT_FLOAT_EQ(plain("low"), 3.0f);
    EXPECT_FLOAT_EQ(plain("mid"), 0.0f);
    EXPECT_FLOAT_EQ(plain("mix"), 1.0f);
    EXPECT_EQ(fx->presetKind(), "user");
    EXPECT_EQ(fx->presetName(), "Only Low");

    scramble();
    auto before = values();
    // applyPageValues changes only the ids it is given and does not act as a load.
    fx->applyPageValues(juce::JSON::parse(R"({"low": 3})"));
    auto after = values();
    EXPECT_FLOAT_EQ(plain("low"), 3.0f);
    // Slot 0 is low. Copying its new value over makes the vectors equal only if no other parameter
    // moved.
    before[0] = after[0];
    EXPECT_EQ(after, before);
    EXPECT_EQ(fx->presetName(), "Only Low"); // the page's A/B leaves the identity alone
}

TEST_F(Presets, LoadingThePresentValuesSendsNothingButStillAnnouncesThePreset)
{
    fx->loadPreset("factory", "Golden Hour");
    HostEars ears;
    fx->addListener(&ears);
    const int serial = fx->getPresetSerial();
    // The second load finds every value already in place, so no changes or gestures reach the
    // listener. The serial still rises by one, so the load is still announced.
    fx->loadPreset("factory", "Golden Hour");
    fx->removeListener(&ears);

    EXPECT_EQ(ears.changes, 0);
    EXPECT_EQ(ears.gestures, 0);
    EXPECT_EQ(fx->getPresetSerial(), serial + 1);
}

TEST_F(Presets, OneUndoRestoresTheValuesBeforeALoad)
{
    setPlain("low", -7.0f);
    setPlain("drive", 0.9f);
    const auto before = values();

    fx->loadPreset("factory", "Squawk Box");
    ASSERT_NE(values(), before);
    // A preset load is recorded as one undo transaction named "Preset".
    EXPECT_EQ(fx->getUndoManager().getUndoDescription(), "Preset");

    // A single undo restores every value, but the preset identity stays with the preset that was
    // loaded.
    ASSERT_TRUE(fx->getUndoManager().undo());
    expectSameValues(values(), before);
    EXPECT_EQ(fx->presetName(), "Squawk Box");
}

TEST_F(Presets, UnknownNamesChangeNothing)
{
    fx->loadPreset("factory", "Clean Air");
    const auto before = values();
    const int serial = fx->getPresetSerial();
    // Names match case-sensitively, a factory name is not looked up among user files, and an empty
    // kind matches nothing. Each miss leaves the values, serial and name as they were.
    for (const auto& [kind, name] : std::vector<std::pair<const char*, const char*>>{
             {"factory", "No Such"}, {"factory", "clean air"}, {"user", "Clean Air"}, {"", "x"}})
        fx->loadPreset(kind, name);
    EXPECT_EQ(values(), before);
    EXPECT_EQ(fx->getPresetSerial(), serial);
    EXPECT_EQ(fx->presetName(), "Clean Air");
}

TEST_F(Presets, UserPresetsLeaveTheHostProgramAlone)
{
    writeFile(presetFile("Mine"), R"({"values": {}})");
    fx->loadPreset("factory", "Tiki Room Overheads");
    // Tiki Room Overheads is program 3, and loading a user preset does not change the current
    // program.
    EXPECT_EQ(fx->getCurrentProgram(), 3);
    fx->loadPreset("user", "Mine");
    EXPECT_EQ(fx->getCurrentProgram(), 3);
}

// The host's program display follows a preset picked on the page: the
// framework's wrappers pass a "program changed" report on to the host.
TEST_F(Presets, PageLoadsOfFactoryPresetsTellTheHostItsProgramChanged)
{
    // Records the current program each time a change report carries the programChanged flag.
    struct ProgramReports : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override
        {
            if (details.programChanged)
                programs.push_back(processor->getCurrentProgram());
        }
        std::vector<int> programs;
    } reports;
    fx->addListener(&reports);
    writeFile(presetFile("Mine"), R"({"values": {}})");

    fx->loadPreset("factory", "Tiki Room Overheads");
    fx->loadPreset("factory", "Tiki Room Overheads"); // the same program again: reported too
    fx->loadPreset("user", "Mine");                   // not in the program list
    fx->setCurrentProgram(5);                         // the host's own choice reports too
    fx->setCurrentProgram(5);                         // the host's value already: nothing
    fx->loadPreset("factory", "Default");
    fx->removeListener(&reports);

    // Six calls give four reports, for programs 3, 3, 5 and 0. The user load and the repeated
    // setCurrentProgram(5) add none.
    EXPECT_EQ(reports.programs, (std::vector<int>{3, 3, 5, 0}));
}

TEST_F(Presets, SavedFileIsCrLfJsonOfTheNonKeptValuesInParameterOrder)
{
    fx->loadPreset("factory", "Coconut Kick");
    // Slashes, the question mark and the outer spaces are removed. The cleaned name is returned
    // and becomes the current user preset.
    EXPECT_EQ(fx->saveUserPreset("  My/Preset?  "), "MyPreset");
    EXPECT_EQ(fx->presetKind(), "user");
    EXPECT_EQ(fx->presetName(), "MyPreset");

    juce::MemoryBlock bytes;
    ASSERT_TRUE(presetFile("MyPreset").loadFileAsData(bytes));
    const auto text = bytes.toString();
    EXPECT_NE(static_cast<unsigned char>(text[0]), 0xef); // no byte-order mark
    // The plugin and version members come before values, whose members are indented four spaces
    // and begin with low.
    EXPECT_TRUE(text.startsWith(
        "{\r\n  \"plugin\": \"Ambrel\",\r\n  \"version\": 1,\r\n  \"values\": {\r\n    \"low\": "))
        << text;
    EXPECT_EQ(text.replace("\r\n", "").indexOfAnyOf("\r\n"), -1); // every line ends CR LF

    const auto parsed = juce::JSON::parse(text);
    const auto& written = parsed["values"].getDynamicObject()->getProperties();
    // 13 values: all 14 parameters minus the kept bypass.
    ASSERT_EQ(written.size(), 13);
    // i walks the written members in order while bypass is skipped, so the file's order must match
    // the parameter order.
    int i = 0;
    for (auto* p : fx->getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*p);
        if (ranged.paramID == "bypass")
            continue;
        EXPECT_EQ(written.getName(i++).toString(), ranged.paramID);
        const auto expected = vemo::FxProcessor::storedValue(ranged, ranged.getValue());
        if (expected.isDouble())
            // The file keeps 15 decimals of the widened float: the same float.
            EXPECT_EQ(static_cast<float>(written[ranged.paramID]), static_cast<float>(expected))
                << ranged.paramID;
        else
            EXPECT_EQ(written[ranged.paramID], expected) << ranged.paramID;
    }

    // Loading it back gives the same sound.
    const auto before = values();
    // scramble also switches bypass on. The next line turns it back off to match the value in
    // before, because the load will not restore it.
    scramble();
    fx->getBypassParameter()->setValueNotifyingHost(0.0f);
    fx->loadPreset("user", "MyPreset");
    // The tolerance allows for the rounding the stored-value rules apply.
    expectSameValues(values(), before, 1e-4f);
}

TEST_F(Presets, SaveNamesAreCleanedAndKeptInsideTheFolder)
{
    // Seventy characters, so the 64-character cut can be checked.
    const juce::String seventy = juce::String::repeatedString("abcdefghij", 7);
    struct Case
    {
        juce::String requested;
        juce::String saved;
    };
    // A name that is empty after cleaning saves nothing and returns an empty string. A name of
    // ".." is kept as an ordinary file name inside the folder.
    const Case cases[] = {
        {seventy, seventy.substring(0, 64)},
        {"////", ""},
        {"   ", ""},
        {"", ""},
        {" a" + juce::String::repeatedString(" ", 63) + "b", "a"}, // cut to 64, then trimmed
        {"~root", "~root"}, // a home-folder form must stay a plain name
        {"..", ".."},
    };
    for (const auto& c : cases)
    {
        // The identity is reset before each case, so a failed save can be shown to leave the name
        // at Default.
        fx->setCurrentPreset("factory", "Default");
        EXPECT_EQ(fx->saveUserPreset(c.requested), c.saved) << c.requested;
        if (c.saved.isEmpty())
            EXPECT_EQ(fx->presetName(), "Default") << c.requested;
        else
            EXPECT_TRUE(presetFile(c.saved).existsAsFile()) << c.requested;
    }
    // Nothing was written outside the preset folder.
    EXPECT_EQ(
        fx->userPresetDir().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories),
        1);
    // Only the preset folder sits in its parent. Four files were saved: the 64-character name,
    // "a", "~root" and "..".
    EXPECT_EQ(fx->userPresetDir().getNumberOfChildFiles(juce::File::findFiles, "*"), 4);
    // Saving "~root" must not put a file in the working directory.
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("~root.json").exists());
}

TEST_F(Presets, ListingSortsNaturallyAndLogsEachFileItLeavesOut)
{
    // The natural sort ignores case and compares runs of digits by value, giving A, a9, a10, b.
    for (const auto* name : {"b", "A", "a10", "a9"})
        writeFile(presetFile(name), R"({"plugin": "Ambrel", "version": 1, "values": {"low": 1}})");
    // An object without a values member is still listed, just with no values.
    writeFile(presetFile("no values"), R"({"name": "x"})");
    {
        // The text ends at a zero byte; what follows is never read, UTF-8 or not.
        const char bytes[] = "{\"values\": {\"low\": 1}}\0\xf8\xff";
        // Subtracting one from sizeof drops the literal's own terminator, so the embedded zero and
        // the two bytes after it are written.
        ASSERT_TRUE(presetFile("zero then junk").replaceWithData(bytes, sizeof(bytes) - 1));
    }
    // A .txt file and a folder named folder.json are neither listed nor logged.
    writeFile(fx->userPresetDir().getChildFile("notes.txt"), "{}");
    ASSERT_TRUE(presetFile("folder").createDirectory().wasOk());

    struct Skipped
    {
        const char* name;
        std::string bytes;
        const char* reason; // the start of the reason the log gives
    };
    // 256 opening brackets inside the top-level object make 257 levels, one past the limit.
    const std::string nestedTooDeep =
        "{\"values\": {}, \"deep\": " + std::string(256, '[') + std::string(256, ']') + "}";
    // The "too big" text is 1 << 20 spaces plus its JSON wrapper, just over 1 MiB.
    const Skipped skipped[] = {
        {"array", "[1, 2, 3]", "not a JSON object"},
        {"blank", " \r\n", "not a JSON object"},
        {"broken", R"({"values": {"low": )", "not valid JSON ("},
        // After a minus sign the framework's reader takes whatever follows as a
        // digit, past the end of the text or into a string's digits.
        {"minus at the end", R"({"values": {"low": -)", "not valid JSON (a minus sign without a number)"},
        {"minus before a string", R"({"values": {"low": -"12345678901234567890123"}})",
         "not valid JSON (a minus sign without a number)"},
        {"too deep", nestedTooDeep, "nested deeper than 256 levels"},
        {"brackets only", std::string(100000, '['), "nested deeper than 256 levels"},
        {"bad utf8", "{\"values\": {\"low\": \"\x06\xebh7\"}}", "not UTF-8 text"},
        {"too big", "{\"values\": {}, \"pad\": \"" + std::string(1 << 20, ' ') + "\"}", "larger than 1 MiB"},
    };
    for (const auto& s : skipped)
        ASSERT_TRUE(presetFile(s.name).replaceWithData(s.bytes.data(), s.bytes.size())) << s.name;
    // A pipe would block a reader that opened it.
    ASSERT_EQ(::mkfifo(presetFile("pipe").getFullPathName().toRawUTF8(), 0600), 0);

    const auto presets = fx->userPresets();
    // Six are listed: the four named files, the one without values and the one cut at the zero
    // byte.
    EXPECT_EQ(names(presets).joinIntoString("|"), "A|a9|a10|b|no values|zero then junk");
    for (const auto& p : presets)
        EXPECT_EQ(p.category, "User");
    ASSERT_EQ(presets.size(), 6u);
    // Indices 4 and 5 follow from the sorted order above.
    EXPECT_TRUE(presets[4].values.isEmpty()) << "no values";
    EXPECT_FALSE(presets[5].values.isEmpty()) << "the text before the zero byte is read";

    // One line per file left out, after the time: which file and why.
    const auto log = vemo::uilog::logFile("Ambrel");
    // The log file is named after the plug-in. Its text is split on either line-end character and
    // the empty pieces are dropped.
    juce::StringArray lines;
    lines.addTokens(log.loadFileAsString(), "\r\n", "");
    lines.removeEmptyStrings();
    // Nine skipped files plus the pipe give one line each and nothing more; notes.txt and the
    // folder add no lines.
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(skipped)) + 1);
    const auto loggedOnce = [&lines](const juce::String& message)
    {
        int found = 0;
        for (const auto& line : lines)
            if (line.fromFirstOccurrenceOf(" ", false, false).startsWith(message))
                ++found;
        // Exactly one match, so a file logged twice fails the test.
        return found == 1;
    };
    for (const auto& s : skipped)
        EXPECT_TRUE(loggedOnce("preset skipped: " + juce::String(s.name) + ".json: " + s.reason))
            << s.name << "\n"
            << lines.joinIntoString("\n");
    EXPECT_TRUE(loggedOnce("preset skipped: pipe.json: not a regular file")) << lines.joinIntoString("\n");

    // Loading reads the folder again but leaves the log to the listing.
    const auto logged = log.loadFileAsString();
    // Loading must not write to the log again.
    fx->loadPreset("user", "A");
    EXPECT_EQ(fx->presetName(), "A");
    EXPECT_EQ(log.loadFileAsString(), logged);
}

// A file that is a JSON object is listed whatever its strings and numbers
// hold. Numbers too long for the framework's reader read as the nearest double
// (the compiler's reading of the same literal), infinity past the largest.
TEST_F(Presets, EveryJsonObjectIsListedAndLongNumbersReadAsTheNearestDouble)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // 24 digits, more than a double holds exactly, so the reading must round to the nearest
    // double.
    const std::string hugeInteger = "123456789012345678901234";
    struct Case
    {
        const char* name;
        std::string values; // the text of the "values" object
        const char* id;     // the member looked at
        juce::var expected;
    };
    // Single-quoted strings are read too. A negative exponent too large underflows to 0. Leading
    // zeros in an integer or an exponent are ignored. 254 brackets inside the file's outer object
    // and its values object make exactly 256 levels, the limit.
    const Case cases[] = {
        {"digits in a string", R"({"note": "id 12345678901234567890"})", "note", "id 12345678901234567890"},
        {"escaped quote and backslash", R"({"note": "say \"12345678901234567890\" \\", "low": 2})", "note",
         "say \"12345678901234567890\" \\"},
        {"single-quoted string", R"({"note": 'a "12345678901234567890" b'})", "note",
         "a \"12345678901234567890\" b"},
        // A string ending in a backslash, or holding the other quote, must not
        // hide the long number after it.
        {"number after an escaped backslash", R"({"note": "\\", "low": )" + hugeInteger + "}", "low",
         123456789012345678901234.0},
        {"number after an apostrophe", R"({"note": "it's", "low": )" + hugeInteger + "}", "low",
         123456789012345678901234.0},
        {"long fraction", R"({"low": 1.0000000000000000001})", "low", 1.0},
        {"long fraction below one", R"({"low": 0.0000000000000000000012345})", "low", 1.2345e-21},
        {"long fraction rounding up", R"({"low": 0.12345678901234567890123})", "low",
         0.12345678901234567890123},
        {"huge integer", R"({"low": )" + hugeInteger + "}", "low", 123456789012345678901234.0},
        {"huge integer with fraction", R"({"low": 33333333333333333333333.5})", "low",
         33333333333333333333333.5},
        {"huge negative integer after a space", R"({"low": - 98765432109876543210})", "low",
         -98765432109876543210.0},
        {"huge exponent", R"({"low": 1e999999999999})", "low", inf},
        {"huge negative exponent", R"({"low": -2.5E-2222222222222})", "low", 0.0},
        {"zero with a huge exponent", R"({"low": 0e99999999999})", "low", 0.0},
        {"exponent with leading zeros", R"({"low": 1e000000000000000000005})", "low", 1e5},
        {"integer with leading zeros", R"({"low": 000000000000000000000000042})", "low", 42.0},
        {"brackets in a string", "{\"note\": \"" + std::string(1000, '[') + "\"}", "note",
         juce::String::repeatedString("[", 1000)},
        {"many objects side by side",
         "{\"list\": [" + juce::String::repeatedString("{}, ", 500).toStdString() + "{}], \"low\": 3}", "low",
         3.0},
        {"nested to the limit",
         "{\"deep\": " + std::string(254, '[') + std::string(254, ']') + ", \"low\": 4}", "low", 4.0},
    };
    for (const auto& c : cases)
        writeFile(presetFile(c.name), "{\"values\": " + juce::String(c.values) + "}");

    const auto presets = fx->userPresets();
    // No log file at all means that no file was left out.
    EXPECT_FALSE(vemo::uilog::logFile("Ambrel").exists()) << "nothing left out";
    ASSERT_EQ(presets.size(), std::size(cases));
    for (const auto& c : cases)
    {
        const auto it =
            std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.name == c.name; });
        ASSERT_NE(it, presets.end()) << c.name;
        const auto* value = it->values.getVarPointer(c.id);
        ASSERT_NE(value, nullptr) << c.name;
        // Strings are compared as text. Numbers are compared exactly as doubles against the
        // literal the compiler read.
        if (c.expected.isString())
            EXPECT_EQ(value->toString(), c.expected.toString()) << c.name;
        else
            EXPECT_EQ(static_cast<double>(*value), static_cast<double>(c.expected)) << c.name;
    }

    // An infinite value falls back to the parameter's default, as any
    // non-finite number does.
    const auto huge =
        std::find_if(presets.begin(), presets.end(), [](const auto& p) { return p.name == "huge exponent"; });
    ASSERT_NE(huge, presets.end());
    // presetVar of an empty preset gives every parameter its default, which serves as the
    // reference for low.
    EXPECT_EQ(fx->presetVar(*huge)["values"]["low"], fx->presetVar({})["values"]["low"]);
}

TEST_F(Presets, ListingNeverCreatesTheFolder)
{
    EXPECT_TRUE(fx->userPresets().empty());
    // Listing leaves the folder absent.
    EXPECT_FALSE(fx->userPresetDir().exists());
    // The folder is under the hermetic home's Music folder, so nothing touches the real home.
    EXPECT_EQ(fx->userPresetDir(),
              juce::File(juce::String(home.path().c_str())).getChildFile("Music/Vemo Audio/Ambrel/Presets"));
}

TEST_F(Presets, DeletingTheCurrentUserPresetFallsBackToTheFirstFactoryPreset)
{
    fx->loadPreset("factory", "Velvet Keys");
    // Both saves hold the Velvet Keys values, and after the second save the current preset is
    // "Current".
    ASSERT_EQ(fx->saveUserPreset("Keep Me"), "Keep Me");
    ASSERT_EQ(fx->saveUserPreset("Current"), "Current");
    const auto before = values();

    // Deleting some other preset keeps the current one.
    EXPECT_TRUE(fx->deleteUserPreset("Keep Me"));
    EXPECT_EQ(fx->presetName(), "Current");

    // A file that is not there returns false and changes nothing.
    EXPECT_FALSE(fx->deleteUserPreset("Not There"));
    EXPECT_EQ(fx->presetName(), "Current");

    // Deleting the current preset moves the identity to the first factory preset, Default, without
    // loading it, so the values stay as they were.
    EXPECT_TRUE(fx->deleteUserPreset("Current"));
    EXPECT_EQ(fx->presetKind(), "factory");
    EXPECT_EQ(fx->presetName(), "Default");
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(fx->userPresets().empty());
}

TEST_F(Presets, PresetObjectListsEveryNonKeptParameterCanonically)
{
    const auto object = fx->presetVar(fx->getFactoryPresets()[1]); // Coconut Kick
    EXPECT_EQ(object["name"].toString(), "Coconut Kick");
    EXPECT_EQ(object["category"].toString(), "Drums");
    const auto& v = object["values"].getDynamicObject()->getProperties();
    // 13 members in parameter order, from low to output, with bypass left out.
    ASSERT_EQ(v.size(), 13);
    EXPECT_EQ(v.getName(0).toString(), "low");
    EXPECT_EQ(v.getName(12).toString(), "output");
    EXPECT_FALSE(v.contains("bypass"));
    EXPECT_EQ(static_cast<double>(v["mix"]), 1.0);
    // A switch's canonical form is a boolean, and a choice's is its name.
    EXPECT_EQ(v["lpf"], juce::var(false));
    EXPECT_NEAR(static_cast<double>(v["lpffreq"]), 12000.0, 1e-3);
    EXPECT_EQ(v["mode"].toString(), "Tube");

    // A hand-built preset with a lowercase choice name and a gain outside its range.
    vemo::FxProcessor::Preset odd{"Odd", "User", {}};
    odd.values.set("mode", "sat");
    odd.values.set("low", 99);
    const auto canonical = fx->presetVar(odd)["values"];
    // presetVar turns "sat" into "Sat" and clamps 99 dB to the 18 dB maximum.
    EXPECT_EQ(canonical["mode"].toString(), "Sat");
    EXPECT_EQ(static_cast<double>(canonical["low"]), 18.0);
}

// Failing saves leave the good file and the current preset as they were.
TEST_F(Presets, FailedSavesReportNothingAndKeepTheOldFile)
{
    fx->loadPreset("factory", "Lagoon Pad");
    ASSERT_EQ(fx->saveUserPreset("Good"), "Good");
    const auto good = presetFile("Good").loadFileAsString();
    // After saving, the identity is set back to Lagoon Pad and the values are moved, so an
    // overwrite that succeeded would change the file's text.
    fx->setCurrentPreset("factory", "Lagoon Pad");
    scramble();

    // A full disk: the file size limit makes every write beyond 64 bytes fail.
    {
        // A write beyond the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignoring it makes the write fail with an error instead.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit tight = old;
        // Only the soft limit is lowered, so the old limit can be set again.
        tight.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        // The limit and the signal handler are restored straight after the save, before any
        // assertion runs, so later writes are unaffected.
        const auto saved = fx->saveUserPreset("Good");
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);

        EXPECT_EQ(saved, "");
        EXPECT_EQ(presetFile("Good").loadFileAsString(), good);
        EXPECT_EQ(fx->presetName(), "Lagoon Pad");
        // No leftover temporary file.
        EXPECT_EQ(fx->userPresetDir().getNumberOfChildFiles(juce::File::findFiles, "*"), 1);
    }

    // An unwritable folder: its place is taken by a file.
    {
        // The folder is removed and a file is written at its path, so saving cannot create the
        // folder.
        ASSERT_TRUE(fx->userPresetDir().deleteRecursively());
        writeFile(fx->userPresetDir(), "not a folder");
        EXPECT_EQ(fx->saveUserPreset("Other"), "");
        EXPECT_EQ(fx->presetName(), "Lagoon Pad");
        // The file standing in the folder's place is left as it was.
        EXPECT_EQ(fx->userPresetDir().loadFileAsString(), "not a folder");
    }
}

TEST_F(Presets, RevealingWithoutADesktopOnlyCreatesTheFolder)
{
    // With neither display variable set there is no desktop session. The call must return within a
    // second, having only created the folder.
    home.unset("DISPLAY");
    home.unset("WAYLAND_DISPLAY");
    const auto start = std::chrono::steady_clock::now();
    fx->revealUserPresets();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(fx->userPresetDir().isDirectory());
}

TEST_F(Presets, RevealingOnADesktopHandsTheFolderToItsOpener)
{
    // A stand-in for the desktop's opener that records what it was asked to show.
    const auto bin = juce::File(juce::String(home.path().c_str())).getChildFile("bin");
    const auto record = bin.getSiblingFile("opened.txt");
    // A script on PATH with the opener's name writes its first argument to opened.txt.
    writeFile(bin.getChildFile("xdg-open"),
              "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.getFullPathName() + "\"\n");
    ASSERT_TRUE(bin.getChildFile("xdg-open").setExecutePermission(true));
    // The script's folder goes first on PATH, and a DISPLAY value makes the session look like a
    // desktop.
    home.set("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toStdString());
    home.set("DISPLAY", ":97");

    fx->revealUserPresets();
    // The opener may finish after revealUserPresets returns, so the test polls up to 100 times at
    // 20 ms, two seconds in all.
    for (int i = 0; i < 100 && !record.existsAsFile(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A further 50 ms lets the script finish writing once the file exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(record.loadFileAsString(), fx->userPresetDir().getFullPathName());
}

// A factory list that keeps "mix": presets never touch it, files omit it.
class KeepingProbe final : public vemo::FxProcessor
{
  public:
    KeepingProbe()
        : FxProcessor("Probe", layout())
    {
        // Clears the inherited factory list before adding this one. The keep array's number 7 is
        // kept as the text "7". The preset without values and the entry that is not an object are
        // listed too, the latter with an empty name.
        factoryPresets.clear();
        addFactoryList(R"({"keep": ["mix", "bypass", 7],
                           "presets": [{"name": "Wet", "category": "Test", "values": {"mix": 0.2, "low": 4}},
                                       {"name": "Bare"}, "not an object"]})");
    }
    // These tests process no audio, so preparing and processing do nothing.
    void prepareFx(double, int) override {}
    void processFx(juce::AudioBuffer<float>&) override {}

  private:
    // Only two parameters, low and mix, which is enough to tell kept values from loaded ones.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add(vemo::param::lin("low", "Low Gain", -18.0f, 18.0f, 0.0f, "dB", 1));
        l.add(vemo::param::pct("mix", "Mix", 1.0f));
        return l;
    }
};

TEST(KeepList, KeptParametersAreNeverTouchedOrWritten)
{
    // This test builds its own processor without the fixture, so it sets up the hermetic home and
    // the framework itself.
    testing_support::ScopedHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    KeepingProbe probe;
    auto& low = *probe.getParameterTree().getParameter("low");
    auto& mix = *probe.getParameterTree().getParameter("mix");

    // Bypass comes first, followed by the list's entries in their order.
    EXPECT_EQ(probe.getKeepIds(), (juce::StringArray{"bypass", "mix", "7"}));
    ASSERT_EQ(probe.getFactoryPresets().size(), 3u);
    EXPECT_EQ(probe.getFactoryPresets()[1].name, "Bare");
    EXPECT_TRUE(probe.getFactoryPresets()[2].name.isEmpty());

    // mix is set to 0.6 before the loads, so any change to it would show.
    mix.setValueNotifyingHost(0.6f);
    probe.loadPreset("factory", "Wet");
    EXPECT_FLOAT_EQ(low.convertFrom0to1(low.getValue()), 4.0f);
    EXPECT_FLOAT_EQ(mix.getValue(), 0.6f);
    // Loading Bare, which has no values, still leaves mix alone.
    probe.loadPreset("factory", "Bare");
    EXPECT_FLOAT_EQ(mix.getValue(), 0.6f);
    // Values from the page also skip the kept ids, while low changes.
    probe.applyPageValues(juce::JSON::parse(R"({"mix": 0.1, "low": 2})"));
    EXPECT_FLOAT_EQ(mix.getValue(), 0.6f);
    EXPECT_FLOAT_EQ(low.convertFrom0to1(low.getValue()), 2.0f);

    // Kept ids appear neither in presetVar's values nor in a saved file, and bypass stays out as
    // well.
    EXPECT_FALSE(probe.presetVar(probe.getFactoryPresets()[0])["values"].hasProperty("mix"));
    ASSERT_EQ(probe.saveUserPreset("Kept"), "Kept");
    const auto written = juce::JSON::parse(probe.userPresetDir().getChildFile("Kept.json"));
    EXPECT_TRUE(written["values"].hasProperty("low"));
    EXPECT_FALSE(written["values"].hasProperty("mix"));
    EXPECT_FALSE(written["values"].hasProperty("bypass"));
}

} // namespace

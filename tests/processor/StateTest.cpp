// The plug-in state: the blob layout, round trips, silent rejections, the host
// program that follows the restored preset identity, and the bulk-change
// bracket around a restore.

#include "PluginFixture.h"

#include <cstring>

namespace
{

using testing_support::PluginTest;

juce::MemoryBlock save(vemo::FxProcessor& fx)
{
    juce::MemoryBlock blob;
    fx.getStateInformation(blob);
    return blob;
}

juce::String xmlText(const juce::MemoryBlock& blob)
{
    // Skips the 8-byte header (4-byte magic, 4-byte length) and drops the trailing zero byte,
    // which together make the 9.
    return juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8,
                                  static_cast<int>(blob.getSize()) - 9);
}

// Wraps an XML text the way the framework does.
juce::MemoryBlock wrap(const juce::String& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out(blob, false);
    out.writeInt(0x21324356);
    // The length counts UTF-8 bytes, not characters, and leaves out the zero byte written after
    // the text.
    out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
    out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte(0);
    return blob;
}

void restore(vemo::FxProcessor& fx, const juce::MemoryBlock& blob)
{
    fx.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

// Fixture only; fx, makePlugin, plain and setPlain come from PluginTest.
class State : public PluginTest
{
};

TEST_F(State, BlobIsTheFrameworkWrapperAroundOneLineOfXml)
{
    fx->loadPreset("factory", "Default");
    const auto blob = save(*fx);
    const auto* bytes = static_cast<const unsigned char*>(blob.getData());

    ASSERT_GT(blob.getSize(), 9u);
    EXPECT_EQ(0, std::memcmp(bytes, "VC2!", 4));
    // The length field must equal the whole blob minus the 8-byte header and the trailing zero.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    const auto text = xmlText(blob);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    // Neither carriage return nor line feed may appear, so the whole XML sits on one line.
    EXPECT_FALSE(text.containsAnyOf("\r\n"));

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "STATE");
    // Attributes are checked by index, so their order is part of the layout, not just their
    // presence.
    ASSERT_EQ(xml->getNumAttributes(), 3);
    EXPECT_EQ(xml->getAttributeName(0), "presetKind");
    EXPECT_EQ(xml->getAttributeValue(0), "factory");
    EXPECT_EQ(xml->getAttributeName(1), "presetName");
    EXPECT_EQ(xml->getAttributeValue(1), "Default");
    EXPECT_EQ(xml->getAttributeName(2), "version");
    EXPECT_EQ(xml->getAttributeValue(2), "1");
    EXPECT_EQ(xml->getNumChildElements(), 14);
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_TRUE(child->hasAttribute("id") && child->hasAttribute("value"));
    }
    // Saving leaves the live tree without a version.
    EXPECT_FALSE(fx->getParameterTree().state.hasProperty("version"));
}

TEST_F(State, RoundTripReproducesValuesIdentityAndUiState)
{
    // A value off the default for every parameter, bypass included.
    std::vector<float> wanted;
    // i is post-incremented before the parity test, so the first parameter gets k 0 with odd i
    // (0.93) and the second gets k 1 with even i (0.15); switches always get 1.
    int i = 0;
    for (auto* p : fx->getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*p);
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*>(p) != nullptr;
        const float k = static_cast<float>(i++);
        ranged.setValueNotifyingHost(isSwitch ? 1.0f : (i % 2 == 0 ? 0.13f + 0.02f * k : 0.93f - 0.03f * k));
        // Stores the plain value after the parameter has snapped it, so the comparison after
        // restore can be exact.
        wanted.push_back(ranged.convertFrom0to1(ranged.getValue()));
    }
    // The name holds XML special characters, so the round trip also checks escaping in the
    // attribute.
    fx->setCurrentPreset("user", "Late Night <&> \"Mix\"");
    fx->getParameterTree().state.setProperty("ui", R"({"drawer":true,"size":2})", nullptr);

    const auto blob = save(*fx);
    // A fresh plugin proves that the values come from the blob and not from leftover state.
    auto other = makePlugin();
    restore(*other, blob);

    i = 0;
    for (auto* p : other->getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*p);
        EXPECT_EQ(ranged.convertFrom0to1(ranged.getValue()), wanted[static_cast<size_t>(i++)])
            << ranged.paramID;
    }
    EXPECT_EQ(other->presetKind(), "user");
    EXPECT_EQ(other->presetName(), "Late Night <&> \"Mix\"");
    EXPECT_EQ(other->getParameterTree().state["ui"].toString(), R"({"drawer":true,"size":2})");
    // A user identity does not match any factory program, so the host program falls to 0.
    EXPECT_EQ(other->getCurrentProgram(), 0);
}

// Whatever the host hands in that is not our state changes nothing at all.
TEST_F(State, RejectedBlobsLeaveEverythingUntouched)
{
    const auto valid = xmlText(save(*fx));
    // Only the magic and the length survive, with no text behind them.
    juce::MemoryBlock eightBytes(wrap(valid).getData(), 8);
    juce::MemoryBlock zeroText = wrap(valid);
    // Zeroes the first text byte, so the text reads as empty while the length still claims the
    // full size.
    static_cast<char*>(zeroText.getData())[8] = 0;
    juce::MemoryBlock garbage;
    juce::Random random(42);
    for (int k = 0; k < 500; ++k)
    {
        const auto byte = static_cast<char>(random.nextInt(256));
        garbage.append(&byte, 1);
    }
    const auto otherRoot = wrap(valid.replace("STATE", "PLUGINSTATE"));
    const auto notXml = wrap("this is not XML at all");
    const auto wrongMagic = [&]
    {
        auto b = wrap(valid);
        static_cast<char*>(b.getData())[0] = 'X';
        return b;
    }();
    // A DOCTYPE can declare entities that expand without bound.
    const auto doctype =
        wrap(R"(<?xml version="1.0"?><!DOCTYPE STATE [<!ENTITY a "&a;&a;">]><STATE ui="&a;"/>)");
    // A UTF-8 lead byte announcing more bytes than the text has (found by fuzzing).
    juce::MemoryBlock badUtf8;
    {
        // Written by hand with no trailing zero; the length is the array size minus its
        // terminator.
        const char text[] = "<STATE a=\"\xf8t\x06\xebh7</STATE>";
        juce::MemoryOutputStream out(badUtf8, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(sizeof(text) - 1));
        out.write(text, sizeof(text) - 1);
    }
    // A processing instruction before text sends the framework's reader round
    // forever (found by fuzzing).
    const auto instruction = wrap(R"(<?xml version="1.0"?><STATE><?a?>x</STATE>)");
    // Each level is one recursion of the framework's XML reader.
    const auto deep = wrap("<STATE>" + juce::String::repeatedString("<a>", 200000) + "</STATE>");

    // Pointers to the locals above; the names label failure messages.
    const std::vector<std::pair<const char*, const juce::MemoryBlock*>> cases{
        {"8 bytes", &eightBytes},    {"text starting with zero", &zeroText},
        {"random bytes", &garbage},  {"other root", &otherRoot},
        {"not XML", &notXml},        {"wrong magic", &wrongMagic},
        {"DOCTYPE", &doctype},       {"deep nesting", &deep},
        {"invalid UTF-8", &badUtf8}, {"processing instruction", &instruction}};

    // Sets up a non-default preset, a ui property and undo history, so each rejection can be
    // checked against all three.
    fx->loadPreset("factory", "Coconut Kick");
    fx->getParameterTree().state.setProperty("ui", "page state", nullptr);
    const auto before = save(*fx);
    const int serial = fx->getPresetSerial();
    ASSERT_TRUE(fx->getUndoManager().canUndo());

    for (const auto& [name, blob] : cases)
    {
        restore(*fx, *blob);
        // The saved bytes must match exactly, which covers values, identity and ui state in one
        // comparison.
        EXPECT_EQ(save(*fx), before) << name;
        EXPECT_TRUE(fx->getUndoManager().canUndo()) << name;
        EXPECT_EQ(fx->getPresetSerial(), serial) << name;
    }
    // A null pointer with size 0 is one more rejection and must also change nothing.
    fx->setStateInformation(nullptr, 0);
    EXPECT_EQ(save(*fx), before);
}

TEST_F(State, LowerCaseRootIsReadAndWrittenBackAsSTATE)
{
    const auto text =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<state presetKind="factory" presetName="Deep Canopy"><PARAM id="low" value="4.5"/></state>)";
    restore(*fx, wrap(text));
    EXPECT_FLOAT_EQ(plain("low"), 4.5f);
    // Deep Canopy maps to host program 7, as the identity table further down also shows.
    EXPECT_EQ(fx->getCurrentProgram(), 7);
    EXPECT_EQ(juce::parseXML(xmlText(save(*fx)))->getTagName(), "STATE");
}

TEST_F(State, MissingParamKeepsItsValueAndRestoreClearsUndoHistory)
{
    setPlain("mix", 0.3f);
    fx->applyValues({{"low", 6.0}}, false);
    // Makes sure history exists, so the restore's clearing of it can be observed.
    ASSERT_TRUE(fx->getUndoManager().canUndo());

    const auto text =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<STATE><PARAM id="low" value="-3"/><PARAM id="drive"/><PARAM id="nosuch" value="1"/></STATE>)";
    restore(*fx, wrap(text));

    EXPECT_FLOAT_EQ(plain("low"), -3.0f);
    EXPECT_FLOAT_EQ(plain("mix"), 0.3f);    // no child: kept
    EXPECT_FLOAT_EQ(plain("drive"), 0.25f); // child without a value: default
    EXPECT_FALSE(fx->getUndoManager().canUndo());
    EXPECT_FALSE(fx->getUndoManager().canRedo());
    // Without an identity the first factory preset is current.
    EXPECT_EQ(fx->presetKind(), "factory");
    EXPECT_EQ(fx->presetName(), "Default");
    EXPECT_EQ(fx->getCurrentProgram(), 0);
}

// A value that reads as NaN or infinity must never reach the signal path.
TEST_F(State, NonFiniteValuesFallBackToTheDefault)
{
    setPlain("low", 5.0f);
    setPlain("mid", 5.0f);
    const auto text = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      R"(<STATE><PARAM id="low" value="nan"/><PARAM id="mid" value="-inf"/>)"
                      R"(<PARAM id="high" value="2"/></STATE>)";
    restore(*fx, wrap(text));
    // NaN and -inf both land on the default of 0 for those gains, while a finite 2 for high is
    // applied as given.
    EXPECT_EQ(plain("low"), 0.0f);
    EXPECT_EQ(plain("mid"), 0.0f);
    EXPECT_FLOAT_EQ(plain("high"), 2.0f);
}

TEST_F(State, HostProgramFollowsOnlyFactoryIdentities)
{
    struct Case
    {
        const char* attributes;
        int program;
    };
    // Only an exact, case-sensitive factory name selects its program; a user kind, a different
    // case or no identity gives program 0.
    const Case cases[] = {
        {R"(presetKind="factory" presetName="Deep Canopy")", 7},
        {R"(presetKind="user" presetName="Deep Canopy")", 0},
        {R"(presetKind="factory" presetName="deep canopy")", 0},
        {R"(presetKind="factory" presetName="Lo-Fi Lagoon")", 24},
        {"", 0},
    };
    for (const auto& c : cases)
    {
        // Starting from 3 makes a result of 0 show that the restore really changed the program.
        fx->setCurrentProgram(3);
        ASSERT_EQ(fx->getCurrentProgram(), 3);
        const int serial = fx->getPresetSerial();
        restore(*fx, wrap(juce::String("<STATE ") + c.attributes + "/>"));
        EXPECT_EQ(fx->getCurrentProgram(), c.program) << c.attributes;
        // The preset serial rises by exactly one per restore, even when the program falls back to
        // 0.
        EXPECT_EQ(fx->getPresetSerial(), serial + 1) << c.attributes;
    }
}

// A processor that exposes the bulk-change counter and watches it from a
// parameter listener, as the audio thread would.
class Probe final
    : public vemo::FxProcessor
    , private juce::AudioProcessorParameter::Listener
{
  public:
    Probe()
        : FxProcessor("Probe", layout())
    {
        // Listens to the only parameter the layout declares, and runs whenever its value changes.
        getParameters()[0]->addListener(this);
    }
    ~Probe() override { getParameters()[0]->removeListener(this); }

    // Empty hooks, because only state changes are under test here.
    void prepareFx(double, int) override {}
    void processFx(juce::AudioBuffer<float>&) override {}

    // Both counters live in FxProcessor and are read atomically, as a listener on another thread
    // would read them.
    int sequence() const { return changeSeq.load(); }
    int applied() const { return applySerial.load(); }
    std::vector<int> seenDuringChange;

  private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add(vemo::param::lin("low", "Low Gain", -18.0f, 18.0f, 0.0f, "dB", 1));
        return l;
    }
    // Records the sequence as it stands at the moment each value change is reported.
    void parameterValueChanged(int, float) override { seenDuringChange.push_back(changeSeq.load()); }
    void parameterGestureChanged(int, bool) override {}
};

TEST(BulkChange, RestoreLoadAndPageValuesRunWithAnOddSequence)
{
    // The temporary home keeps any user folder the processor touches away from the real ones.
    testing_support::ScopedHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    Probe probe;

    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"restore", [&] { restore(probe, wrap(R"(<STATE><PARAM id="low" value="7"/></STATE>)")); }},
        {"load", [&] { probe.loadPreset("factory", "Default"); }},
        {"page values", [&] { probe.applyPageValues(juce::JSON::parse(R"({"low": -2})")); }},
    };
    for (const auto& [name, change] : changes)
    {
        const int before = probe.sequence();
        probe.seenDuringChange.clear();
        change();
        // Each change must report exactly one value change, and it must see an odd sequence, which
        // marks the bracket as open.
        ASSERT_EQ(probe.seenDuringChange.size(), 1u) << name;
        EXPECT_EQ(probe.seenDuringChange[0] % 2, 1) << name;
        // The sequence steps once on entering the bracket and once on leaving it, so it ends two
        // higher; for example 0 becomes 1 during the change and 2 after it.
        EXPECT_EQ(probe.sequence(), before + 2) << name;
    }
    // After all three bracketed changes the apply serial reads only 1, so it does not move on
    // every bracket.
    EXPECT_EQ(probe.applied(), 1);

    // Anything but an object from the page does nothing.
    const int before = probe.sequence();
    // A JSON array and a plain string are both rejected before any bracket opens, so neither
    // counter moves.
    probe.applyPageValues(juce::JSON::parse("[1, 2]"));
    probe.applyPageValues("low");
    EXPECT_EQ(probe.sequence(), before);
    EXPECT_EQ(probe.applied(), 1);
}

} // namespace

// Every failure ends with its exit code and exactly one line on stderr, and
// leaves no output file behind.

#include "support/HostTest.h"
#include "support/Wav.h"

namespace vemo::e2e
{
namespace
{

struct ErrorCase
{
    // The case's name: the lambda at the end of the instantiation turns it into the test's name,
    // and PrintTo prints it in failure messages.
    std::string what;
    // "$VST3" and "$LV2" stand for the bundles, "@name" for a file in the sandbox.
    std::vector<std::string> arguments;
    // The status the host must exit with, one of the codes listed above the instantiation.
    int exitCode;
    // A piece of text the single stderr line must contain somewhere after the common "ambrel-host:
    // error: " prefix.
    std::string messagePart;
};

// GoogleTest calls this to print a parameter, so a failing case shows its name rather than the
// struct's raw bytes.
void PrintTo(const ErrorCase& errorCase, std::ostream* os)
{
    *os << errorCase.what;
}

// Parameterized fixture: each ErrorCase runs in its own HostTest sandbox, where SetUp has already
// written the files that "@" arguments point to.
class HostErrors
    : public HostTest
    , public ::testing::WithParamInterface<ErrorCase>
{
  protected:
    // The files made here are in.wav, a non-audio .wav, an empty .vst3 folder and a plain text
    // file; names like "@missing.wav" or "@missing/out.wav" are left absent on purpose.
    void SetUp() override
    {
        // A valid input, so that each case fails for its own reason only.
        juce::AudioBuffer<float> silence(2, 4800);
        // A fresh JUCE buffer's samples are undefined, so it is cleared to make the file true
        // silence: 2 channels of 4800 frames at 48 kHz, a tenth of a second.
        silence.clear();
        ASSERT_TRUE(writeFloatWav(sandbox.file("in.wav"), silence, 48000.0));
        ASSERT_TRUE(sandbox.file("not-audio.wav").replaceWithText("this is no audio file"));
        ASSERT_TRUE(sandbox.file("NotAPlugin.vst3").createDirectory());
        ASSERT_TRUE(sandbox.file("plain.txt").replaceWithText("text"));
    }

    // Each argument is taken by value so it can be swapped in place; anything that is not a
    // placeholder passes through unchanged, for example "--set" or "warmth=3".
    std::vector<std::string> expand(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> result;
        for (auto argument : arguments)
        {
            if (argument == "$VST3")
                argument = vst3().bundle;
            else if (argument == "$LV2")
                argument = lv2().bundle;
            else if (argument.front() == '@')
                argument = path(argument.substr(1));
            // Order is kept, so options stay next to their values after expansion.
            result.push_back(argument);
        }
        return result;
    }
};

// Every case runs through the same five checks: no timeout, the expected exit code, exactly one
// stderr line, the error prefix, and the case's message text.
TEST_P(HostErrors, ExitsWithItsCodeAndOneLine)
{
    const auto& errorCase = GetParam();
    const auto result = host(expand(errorCase.arguments));

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, errorCase.exitCode) << result.err;
    const auto lines = result.errorLines();
    // Any extra line, such as a warning or a second error, fails the case here, before the prefix
    // and message checks read lines[0].
    ASSERT_EQ(lines.size(), 1u) << result.err;
    // rfind with a start position of 0 can only match at the beginning, so this is a prefix test.
    EXPECT_EQ(lines[0].rfind("ambrel-host: error: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(errorCase.messagePart), std::string::npos) << lines[0];
    // Checked for every case, including those whose output is elsewhere or absent: no failure may
    // create out.wav in the sandbox.
    EXPECT_FALSE(sandbox.file("out.wav").exists());
}

// Exit codes: 2 command line, 3 plug-in, 4 audio file, 5 parameter, 6 state file.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostErrors,
    ::testing::Values(
        ErrorCase{"MissingBundle", {"info", "@Missing.vst3"}, 3, "no such bundle"},
        ErrorCase{"NotABundle", {"info", "@plain.txt"}, 3, "not a plug-in bundle"},
        ErrorCase{"EmptyBundleFolder", {"info", "@NotAPlugin.vst3"}, 3, "NotAPlugin.vst3"},
        ErrorCase{
            "UnknownParameter", {"info", "$VST3", "--set", "warmth=3"}, 5, "unknown parameter 'warmth'"},
        ErrorCase{
            "UnknownParameterLv2", {"info", "$LV2", "--set", "warmth=3"}, 5, "unknown parameter 'warmth'"},
        ErrorCase{"NotANumber", {"info", "$VST3", "--set", "low=loud"}, 5, "bad value 'loud'"},
        ErrorCase{"OutOfRange", {"info", "$VST3", "--set", "low=30"}, 5, "out of range"},
        ErrorCase{"UnknownChoice", {"info", "$VST3", "--set", "mode=Fuzz"}, 5, "Tape, Tube, Sat"},
        ErrorCase{"ChoiceIndexTooLarge", {"info", "$VST3", "--set", "mode=3"}, 5, "bad value '3'"},
        ErrorCase{"SetWithoutValue", {"info", "$VST3", "--set", "low"}, 2, "id=value"},
        ErrorCase{"NoSuchProgram",
                  {"info", "$VST3", "--program", "25"},
                  5,
                  "no program 25: the plug-in has 25 programs"},
        ErrorCase{"MissingInput", {"render", "$VST3", "@missing.wav", "@out.wav"}, 4, "no such audio file"},
        ErrorCase{"BadWav", {"render", "$VST3", "@not-audio.wav", "@out.wav"}, 4, "not a readable"},
        ErrorCase{"UnknownSignal", {"render", "$VST3", "@out.wav", "--generate", "square"}, 2, "square"},
        ErrorCase{"BadBlockList",
                  {"render", "$VST3", "@out.wav", "--generate", "noise", "--blocks", "64,0"},
                  2,
                  "--blocks wants sizes"},
        ErrorCase{"UnknownEvent",
                  {"render", "$VST3", "@out.wav", "--generate", "noise", "--at", "100:jump:3"},
                  2,
                  "--at wants"},
        ErrorCase{"EventPastTheInput",
                  {"render", "$VST3", "@out.wav", "--generate", "noise", "--at", "48000:program:1"},
                  2,
                  "not within the input"},
        ErrorCase{"EventStateMissing",
                  {"render", "$VST3", "@out.wav", "--generate", "noise", "--at", "0:state:missing.state"},
                  6,
                  "cannot read state file"},
        ErrorCase{"BadBurst",
                  {"render", "$VST3", "@out.wav", "--generate", "noise", "--burst", "nan:5"},
                  2,
                  "--burst wants"},
        ErrorCase{"RateForAFile",
                  {"render", "$VST3", "@in.wav", "@out.wav", "--rate", "44100"},
                  2,
                  "generated input only"},
        ErrorCase{"OutputFolderMissing",
                  {"render", "$VST3", "@missing/out.wav", "--generate", "noise"},
                  4,
                  "cannot write audio file"},
        ErrorCase{"OutputIsAFolder", {"render", "$VST3", "@in.wav", "@NotAPlugin.vst3"}, 4, "it is a folder"},
        // Checked before the render: the audio is not written either.
        ErrorCase{"StateOutputFolderMissing",
                  {"render", "$VST3", "@out.wav", "--generate", "noise", "--save-state", "@missing/s.state"},
                  6,
                  "cannot write state file"},
        ErrorCase{"BothOnStandardOutput",
                  {"render", "$VST3", "-", "--generate", "noise", "--save-state", "-"},
                  2,
                  "both go to standard output"},
        ErrorCase{"MissingStateFile",
                  {"state", "$VST3", "--load", "@missing.state", "--print"},
                  6,
                  "cannot read state file"},
        ErrorCase{"SaveAndLoad", {"state", "$VST3", "--save", "@a", "--load", "@b"}, 2, "exactly one"},
        ErrorCase{"UnknownCommand", {"play", "$VST3"}, 2, "unknown command 'play'"},
        ErrorCase{"UnknownOption", {"info", "$VST3", "--colour"}, 2, "unknown option --colour"},
        ErrorCase{"BadRate", {"info", "$VST3", "--rate", "fast"}, 2, "--rate"},
        ErrorCase{"MissingArguments", {"render", "$VST3"}, 2, "usage: ambrel-host render"}),
    [](const auto& p) { return p.param.what; });

// A plain HostTest fixture for the one error case that needs its own setup, so it stays out of the
// parameterized list.
class InstalledCopies : public HostTest
{
};

TEST_F(InstalledCopies, Lv2BundleShadowedByAnInstalledCopyIsAnError)
{
    // The LV2 host loads ~/.lv2 first; an installed copy with the same URI
    // wins, and the tool must say so rather than load the other bundle.
    const juce::File built(lv2().bundle);
    // The copy goes under the sandbox's home/.lv2 with the built bundle's folder name, so both
    // bundles carry the same URI.
    const auto installed = sandbox.file("home/.lv2").getChildFile(built.getFileName());
    ASSERT_TRUE(installed.createDirectory());
    // The directory is created first and then filled, giving a complete second bundle rather than
    // an empty folder.
    ASSERT_TRUE(built.copyDirectoryTo(installed));

    const auto result = host({"info", lv2().bundle});
    EXPECT_EQ(result.exitCode, 3);
    const auto lines = result.errorLines();
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_NE(lines[0].find("already installed at file://" + installed.getFullPathName().toStdString()),
              std::string::npos)
        << lines[0];
}

} // namespace
} // namespace vemo::e2e

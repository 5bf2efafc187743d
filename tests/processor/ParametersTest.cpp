// The parameter table as a host sees it, the texts both ways, and the stored
// values that presets and the page carry.

#include "processor/FxProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <memory>
#include <stdexcept>

// The entry point a host calls to create the processor; the fixture builds its instance through
// this call rather than constructing the processor class directly.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{

// One expected host parameter. The min, max and default are plain values in the parameter's own
// units, and defaultText is what getText returns for the default normalised value.
struct ParameterRow
{
    const char* id;
    const char* name;
    const char* label;
    float minPlain, maxPlain, defaultPlain;
    const char* defaultText;
};

// Ids, names, ranges, defaults and default texts in host order.
const ParameterRow table[] = {
    {"low", "Low Gain", "dB", -18.0f, 18.0f, 0.0f, "0.0"},
    {"mid", "Mid Gain", "dB", -18.0f, 18.0f, 0.0f, "0.0"},
    {"midfreq", "Mid Frequency", "Hz", 100.0f, 10000.0f, 1000.0f, "1000"},
    {"high", "High Gain", "dB", -18.0f, 18.0f, 0.0f, "0.0"},
    {"drive", "Drive", "%", 0.0f, 1.0f, 0.25f, "25.0"},
    {"mix", "Mix", "%", 0.0f, 1.0f, 1.0f, "100.0"},
    {"hpf", "High-Pass", "", 0.0f, 1.0f, 0.0f, "Off"},
    {"hpffreq", "High-Pass Frequency", "Hz", 20.0f, 500.0f, 80.0f, "80"},
    {"lpf", "Low-Pass", "", 0.0f, 1.0f, 0.0f, "Off"},
    {"lpffreq", "Low-Pass Frequency", "Hz", 2000.0f, 20000.0f, 12000.0f, "12000"},
    {"curve", "Curve", "", 0.0f, 1.0f, 0.0f, "Gentle"},
    {"mode", "Drive Mode", "", 0.0f, 2.0f, 0.0f, "Tape"},
    {"output", "Output", "dB", -12.0f, 12.0f, 0.0f, "0.0"},
    {"bypass", "Bypass", "", 0.0f, 1.0f, 0.0f, "Off"},
};

// gtest builds a new fixture for each test, so every test gets a fresh plug-in from the entry
// point. Values set by one test, such as switch states, do not carry into the next.
class Parameters : public ::testing::Test
{
  protected:
    std::unique_ptr<juce::AudioProcessor> plugin{createPluginFilter()};

    // The dynamic_cast throws std::bad_cast if the entry point returns some other processor type.
    // An unknown id throws runtime_error, so a mistyped id fails the test instead of dereferencing
    // null.
    juce::RangedAudioParameter& param(const juce::String& id)
    {
        auto& tree = dynamic_cast<vemo::FxProcessor&>(*plugin).getParameterTree();
        auto* p = tree.getParameter(id);
        if (p == nullptr)
            throw std::runtime_error(("no parameter " + id).toStdString());
        return *p;
    }

    juce::String textAt(const juce::String& id, float normalisedValue)
    {
        // 1024 is a length limit larger than any text here, so no text is cut short.
        return param(id).getText(normalisedValue, 1024);
    }

    juce::String textOfPlain(const juce::String& id, float plain)
    {
        auto& p = param(id);
        // The plain value is converted to 0..1 first, so cases can be written in the parameter's
        // units. For example, low at 2.5 dB is (2.5 + 18) / 36 ≈ 0.569 on its linear range, which
        // reads back as "2.5".
        return p.getText(p.convertTo0to1(plain), 1024);
    }

    float plainOfText(const juce::String& id, const juce::String& text)
    {
        auto& p = param(id);
        // The parsed normalised value is turned back into plain units so the cases can be compared
        // in dB, Hz or fractions. Text out of range arrives clamped, as the TextToValue cases
        // show.
        return p.convertFrom0to1(p.getValueForText(text));
    }
};

TEST_F(Parameters, HostSeesFourteenInOrderWithTheirRangesAndDefaults)
{
    const auto& params = plugin->getParameters();
    // ASSERT ends the test here if the counts differ, so the loop never indexes past the table.
    ASSERT_EQ(params.size(), static_cast<int>(std::size(table)));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = table[i];
        // Tags every failure inside this iteration with the parameter id.
        SCOPED_TRACE(row.id);
        // Every host parameter must be a ranged one. The cast gives null otherwise, and the ASSERT
        // stops the test before it is dereferenced.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), row.id);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(1024), row.name);
        EXPECT_EQ(p->getLabel(), row.label);
        EXPECT_FLOAT_EQ(p->getNormalisableRange().start, row.minPlain);
        EXPECT_FLOAT_EQ(p->getNormalisableRange().end, row.maxPlain);
        // Compared in plain units with a tolerance, because the default passes through a
        // normalised float; for example, midfreq's 1000 Hz is held as 0.5.
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), row.defaultPlain, 1e-3f);
        EXPECT_EQ(p->getText(p->getDefaultValue(), 1024), row.defaultText);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_FALSE(p->isOrientationInverted());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST_F(Parameters, ContinuousRangesHaveNoStepAndLinearOnesNoSkew)
{
    for (const char* id : {"low", "mid", "high", "drive", "mix", "output"})
    {
        const auto& range = param(id).getNormalisableRange();
        // An interval of 0 means values are never snapped to steps. A skew of 1 means the mapping
        // is a straight line.
        EXPECT_EQ(range.interval, 0.0f) << id;
        EXPECT_EQ(range.skew, 1.0f) << id;
    }
    // The frequencies are checked only for having no step. Their mapping is logarithmic, and the
    // next test checks it.
    for (const char* id : {"midfreq", "hpffreq", "lpffreq"})
        EXPECT_EQ(param(id).getNormalisableRange().interval, 0.0f) << id;
}

TEST_F(Parameters, LogarithmicMappingFollowsTheGeometricLaw)
{
    struct Case
    {
        const char* id;
        double min, max;
    };
    for (const auto& c :
         {Case{"midfreq", 100, 10000}, Case{"hpffreq", 20, 500}, Case{"lpffreq", 2000, 20000}})
    {
        auto& p = param(c.id);
        // The odd fractions are the defaults' positions. 0.43068 gives 20·25^0.43068 ≈ 80 Hz on
        // hpffreq, and 0.77815 gives 2000·10^0.77815 ≈ 12000 Hz on lpffreq.
        for (double n : {0.0, 0.1, 0.43068, 0.5, 0.77815, 1.0})
        {
            // Plain = min·(max/min)^n. For example, midfreq at n = 0.5 gives 100·100^0.5 = 1000
            // Hz.
            const double expected = c.min * std::pow(c.max / c.min, n);
            // The tolerance is one part per million of the expected value, because the frequencies
            // span 20 to 20000.
            EXPECT_NEAR(p.convertFrom0to1(static_cast<float>(n)), expected, expected * 1e-6)
                << c.id << " " << n;
            // The inverse mapping must give the same normalised position back.
            EXPECT_NEAR(p.convertTo0to1(static_cast<float>(expected)), n, 1e-6) << c.id << " " << n;
        }
    }
    EXPECT_NEAR(param("hpffreq").getDefaultValue(), 0.43068f, 1e-5f);
    EXPECT_NEAR(param("lpffreq").getDefaultValue(), 0.77815f, 1e-5f);
    EXPECT_FLOAT_EQ(param("midfreq").getDefaultValue(), 0.5f);
}

TEST_F(Parameters, ValueToText)
{
    struct Case
    {
        const char* id;
        float normalisedValue;
        const char* text;
    };
    // mode has three choices spread over 0..1, so 0.5 lands on the middle one (Tube) and 1 on the
    // last (Sat). Gains and percentages show one decimal, and frequencies show none at whole
    // values.
    const Case cases[] = {
        {"midfreq", 0.5f, "1000"}, {"hpffreq", 0.0f, "20"},  {"lpffreq", 1.0f, "20000"},
        {"low", 0.0f, "-18.0"},    {"drive", 1.0f, "100.0"}, {"mix", 0.0f, "0.0"},
        {"mode", 1.0f, "Sat"},     {"mode", 0.5f, "Tube"},   {"curve", 1.0f, "Bold"},
        {"hpf", 1.0f, "On"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textAt(c.id, c.normalisedValue), c.text) << c.id << " at " << c.normalisedValue;

    // -0.04 dB rounds to one decimal as "-0.0", and the minus sign is kept.
    EXPECT_EQ(textOfPlain("low", -0.04f), "-0.0");
    EXPECT_EQ(textOfPlain("low", 2.5f), "2.5");
    EXPECT_EQ(textOfPlain("output", -12.0f), "-12.0");
    // A frequency that is not whole shows up to two decimals: 1234.5678 becomes "1234.57", while
    // 80 stays "80".
    EXPECT_EQ(textOfPlain("midfreq", 1234.5678f), "1234.57");
    EXPECT_EQ(textOfPlain("hpffreq", 80.0f), "80");
}

// A comma-decimal locale with digit grouping, as many users run.
struct CommaDecimals : std::numpunct<char>
{
    // A decimal comma with dots grouping in threes. A formatter that followed the global locale
    // would print 2.5 as "2,5" and 1234.57 as "1.234,57".
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(Parameters, TextIsFormattedTheSameInEveryLocale)
{
    // std::locale::global returns the locale it replaces, and the new locale takes ownership of
    // the facet. The texts are collected here and compared only after the old locale is restored,
    // so no assertion runs under the comma locale.
    const auto previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const auto low = textOfPlain("low", 2.5f);
    const auto freq = textOfPlain("midfreq", 1234.5678f);
    // drive at normalised 0.255 is 25.5 %, because percentages are shown as the fraction times
    // 100.
    const auto drive = textAt("drive", 0.255f);
    std::locale::global(previous);

    EXPECT_EQ(low, "2.5");
    EXPECT_EQ(freq, "1234.57");
    EXPECT_EQ(drive, "25.5");
}

TEST_F(Parameters, TextToValue)
{
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    // Text is read in display units: drive "30" means 30 %, or 0.3 plain, so "0.5" means 0.005.
    // Unit suffixes such as " %" and " dB" are accepted. Numbers out of range clamp: low "40"
    // gives 18, and midfreq "0" or "-50" give 100. "1.2k" also yields the minimum 100, not 1200.
    const Case cases[] = {
        {"drive", "30", 0.3f},     {"drive", "50 %", 0.5f},     {"drive", "0.5", 0.005f},
        {"mix", "150", 1.0f},      {"low", "7.5", 7.5f},        {"low", "-3 dB", -3.0f},
        {"low", "40", 18.0f},      {"midfreq", "1.2k", 100.0f}, {"midfreq", "2500 Hz", 2500.0f},
        {"midfreq", "0", 100.0f},  {"midfreq", "-50", 100.0f},  {"lpffreq", "99999", 20000.0f},
        {"output", "-20", -12.0f},
    };
    // The tolerance scales with the value, plus a small floor so that cases expecting zero can
    // still match.
    for (const auto& c : cases)
        EXPECT_NEAR(plainOfText(c.id, c.text), c.plain, std::abs(c.plain) * 1e-5f + 1e-6f)
            << c.id << " '" << c.text << "'";
}

// setValue rounds at the halfway point, and 0.5 itself goes to on, so a switch always reads back
// exactly 0 or 1.
TEST_F(Parameters, SwitchesReadBackExactlyZeroOrOne)
{
    for (const char* id : {"hpf", "lpf", "bypass"})
    {
        auto& p = param(id);
        p.setValue(0.6f);
        EXPECT_EQ(p.getValue(), 1.0f) << id;
        p.setValue(0.5f);
        EXPECT_EQ(p.getValue(), 1.0f) << id;
        p.setValue(0.4f);
        EXPECT_EQ(p.getValue(), 0.0f) << id;
    }
}

TEST_F(Parameters, ReadingStoredValues)
{
    struct Case
    {
        const char* id;
        juce::var value;
        float plain;
    };
    // normalised() accepts a stored var of any type. Choice names match case-insensitively, and an
    // unknown name or text that does not parse gives the default. Numbers clamp to the range, and
    // a fractional choice index rounds (1.6 becomes Sat). true maps to the range's top and false
    // to its bottom. NaN for drive gives 0, not the 0.25 default.
    const Case cases[] = {
        {"mode", "sat", 2.0f},      {"mode", "SaT", 2.0f},
        {"mode", "Fuzz", 0.0f},     {"mode", 2, 2.0f},
        {"mode", 1.6, 2.0f},        {"mode", true, 2.0f},
        {"curve", "bold", 1.0f},    {"low", 30, 18.0f},
        {"low", -30.5, -18.0f},     {"low", "7.5", 7.5f},
        {"low", "abc", 0.0f},       {"low", juce::var(), 0.0f},
        {"low", true, 18.0f},       {"low", false, -18.0f},
        {"hpf", true, 1.0f},        {"hpf", 0, 0.0f},
        {"midfreq", 2500, 2500.0f}, {"midfreq", 5, 100.0f},
        {"drive", 0.3, 0.3f},       {"drive", std::numeric_limits<double>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases)
    {
        auto& p = param(c.id);
        const float n = vemo::FxProcessor::normalised(p, c.value);
        EXPECT_NEAR(p.convertFrom0to1(n), c.plain, std::abs(c.plain) * 1e-5f + 1e-6f)
            << c.id << " " << juce::JSON::toString(c.value, true);
        // Whatever the input, the result stays within 0..1.
        EXPECT_GE(n, 0.0f);
        EXPECT_LE(n, 1.0f);
    }
}

TEST_F(Parameters, WritingStoredValues)
{
    auto stored = [this](const char* id, float plain)
    {
        auto& p = param(id);
        // This helper converts from plain units first, because storedValue itself takes a
        // normalised value.
        return vemo::FxProcessor::storedValue(p, p.convertTo0to1(plain));
    };

    // mode at normalised 1 is the last choice, Sat, while plain 1 is the second, Tube.
    EXPECT_EQ(vemo::FxProcessor::storedValue(param("mode"), 1.0f), juce::var("Sat"));
    EXPECT_EQ(stored("mode", 1.0f), juce::var("Tube"));
    EXPECT_EQ(stored("curve", 0.0f), juce::var("Gentle"));

    // Switches are written as JSON booleans, and a normalised 0.2 is written as false.
    const auto on = vemo::FxProcessor::storedValue(param("hpf"), 1.0f);
    EXPECT_TRUE(on.isBool());
    EXPECT_TRUE(static_cast<bool>(on));
    EXPECT_FALSE(static_cast<bool>(vemo::FxProcessor::storedValue(param("lpf"), 0.2f)));

    // Four decimals, rounded in single precision, widened to double.
    const auto out = stored("output", 0.12346f);
    ASSERT_TRUE(out.isDouble());
    // The value is compared with the float 0.1235 widened to double, not with the double literal,
    // which shows the rounding is done in float.
    EXPECT_EQ(static_cast<double>(out), static_cast<double>(0.1235f));
    EXPECT_EQ(static_cast<double>(stored("low", 2.5f)), 2.5);
    EXPECT_EQ(static_cast<double>(stored("midfreq", 1000.0f)), 1000.0);

    // Writing then reading gives the value back for every parameter.
    for (const auto& row : table)
    {
        auto& p = param(row.id);
        // Values away from the halfway points of the switches and choices.
        for (float n : {0.0f, 0.3f, 0.7f, 1.0f})
        {
            const float back = vemo::FxProcessor::normalised(p, vemo::FxProcessor::storedValue(p, n));
            // Choices and switches snap the plain value to a legal one. For example, mode at 0.3
            // is plain 0.6, which snaps to 1 (Tube), and hpf at 0.3 snaps to off.
            const float expected = p.getNormalisableRange().snapToLegalValue(p.convertFrom0to1(n));
            // The tolerance is 5e-5 relative, with a floor of 5e-5, which covers the four-decimal
            // rounding; lpffreq near 12000 Hz may differ by about 0.6 Hz.
            EXPECT_NEAR(p.convertFrom0to1(back), expected, 5e-5f * std::max(1.0f, std::abs(expected)))
                << row.id << " " << n;
        }
    }
}

} // namespace

#pragma once

#include "Formats.h"
#include "HostProcess.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

namespace vemo::e2e
{

// Base of every end-to-end test: a fresh sandbox per test and short ways to
// run the host tool in it.
class HostTest : public ::testing::Test
{
  protected:
    Sandbox sandbox;

    HostResult host(const std::vector<std::string>& arguments) const { return runHost(sandbox, arguments); }

    std::string path(const std::string& name) const
    {
        return sandbox.file(name).getFullPathName().toStdString();
    }

    // "info BUNDLE --json" plus extra arguments, parsed; fails the test when
    // the run fails or prints no JSON object.
    juce::var info(const Format& format, const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> arguments{"info", format.bundle, "--json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const auto parsed = juce::JSON::parse(juce::String(result.out));
        EXPECT_TRUE(parsed.isObject()) << result.out;
        return parsed;
    }

    // The parameter entry of an info report with the given name.
    static juce::var parameterNamed(const juce::var& report, const juce::String& name)
    {
        for (const auto& parameter : *report["parameters"].getArray())
            if (parameter["name"].toString() == name)
                return parameter;
        ADD_FAILURE() << "no parameter named " << name;
        return {};
    }
};

// The same for tests that run once per format.
class FormatTest
    : public HostTest
    , public ::testing::WithParamInterface<Format>
{
};

} // namespace vemo::e2e

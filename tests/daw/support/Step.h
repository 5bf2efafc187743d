/*
 * Marks one step of a test: when built, it notes how many of the current test's parts have failed
 * and pushes a gtest scoped trace "step: …", so failures inside it carry the step's name. When it
 * goes out of scope, it prints FAILED or checked by comparing that count.
 */
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace vemo::e2e
{

// One step of a real-host scenario: printed when done, named in the failures
// inside it.
class Step
{
  public:
    explicit Step(const std::string& what)
        : name(what)
        , trace(__FILE__, __LINE__, "step: " + what)
        , failuresBefore(failures())
    {
    }
    ~Step() { std::cout << (failures() > failuresBefore ? "FAILED: " : "checked: ") << name << std::endl; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

  private:
    // Counts the failed parts of the test running now; it assumes a test is running, since
    // current_test_info() is dereferenced unchecked.
    static int failures()
    {
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int count = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            count += result->GetTestPartResult(i).failed() ? 1 : 0;
        return count;
    }

    std::string name;
    ::testing::ScopedTrace trace;
    int failuresBefore;
};

} // namespace vemo::e2e

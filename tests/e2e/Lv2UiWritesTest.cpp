// The LV2's own UI writes to the host's ports only what was edited in the
// plug-in. To a host, a UI's port write is a user's edit: Ardour 7.3 marks
// the preset it loaded as modified (*) and the session as changed. So what the
// host itself gave (a program chosen from its preset list, a state it
// restored, a port it moved) never comes back from the UI. The built bundle
// and its UI run in this process as Ardour runs them: the UI in an X window
// of the host's (a private Xvfb), with access to the instance, its idle
// function called from the host's thread (the plug-in's message thread while
// a UI is open), where the host also restores states and programs; blocks run
// between. The page's own edits reaching the host's ports: Lv2PortsPageTest.

#include "support/Display.h"
#include "support/Formats.h"
#include "support/Lv2Instance.h"
#include "support/Lv2Ui.h"
#include "support/Sandbox.h"
#include "support/SandboxedEnvironment.h"
#include "support/StateText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

constexpr double rate = 48000.0;
constexpr int block = 512;

// The display the plug-in connects to while this object lives (it connects
// when the first instance starts and lets go when the last one ends).
class DisplayVariable
{
  public:
    explicit DisplayVariable(const std::string& name)
    {
        if (const char* old = std::getenv("DISPLAY"))
            saved = old;
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~DisplayVariable()
    {
        if (saved.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", saved.c_str(), 1);
    }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

  private:
    std::string saved;
};

// A change the host makes while the UI is open, and what shows it was taken.
struct HostChange
{
    const char* name;
    std::function<bool(Lv2Instance&, Lv2Ui&)> make;
    std::function<bool(const std::map<juce::String, double>&)> taken;
};

std::string stateSavedWith100()
{
    const auto turtle = juce::File(AMBREL_E2E_FIXTURES).getChildFile("lv2-state-1.0.0-ardour.ttl");
    return stateTextIn(turtle.loadFileAsString()).toStdString();
}

const std::vector<HostChange> hostChanges{
    {"ProgramFromTheHostsPresetList", [](Lv2Instance& plugin, Lv2Ui&) { return plugin.restoreProgram(3); },
     [](const auto& values) { return values.count("low") == 1 && values.at("low") != 0.0; }},
    {"StateRestoredWithPortsAtTheirDefaults",
     [](Lv2Instance& plugin, Lv2Ui&) { return plugin.restoreState(stateSavedWith100()); },
     [](const auto& values)
     { return values.count("mid") == 1 && std::abs(values.at("mid") - 12.0) < 1.0e-4; }},
    {"PortMovedByTheHost",
     [](Lv2Instance& plugin, Lv2Ui& ui)
     {
         const auto port = plugin.portIndex("low");
         plugin.setControl("low", 7.5f);
         if (port)
             ui.portEvent(*port, 7.5f);
         return port.has_value();
     },
     [](const auto& values)
     { return values.count("low") == 1 && std::abs(values.at("low") - 7.5) < 1.0e-4; }},
};

std::string scratchFolder(const Sandbox& sandbox)
{
    const auto folder = sandbox.file("display");
    folder.createDirectory();
    return folder.getFullPathName().toStdString();
}

void PrintTo(const HostChange& change, std::ostream* out)
{
    *out << change.name;
}

class Lv2UiWrites : public ::testing::TestWithParam<HostChange>
{
  protected:
    Sandbox sandbox;
    VirtualDisplay display{scratchFolder(sandbox)};
    DisplayVariable displayVariable{display.name()};
    SandboxedEnvironment environment{sandbox};
    std::unique_ptr<Lv2Instance> plugin;
    std::unique_ptr<Lv2Ui> ui;

    void SetUp() override
    {
        ASSERT_FALSE(display.name().empty()) << "no Xvfb";
        plugin = std::make_unique<Lv2Instance>(juce::File(lv2().bundle), rate, block);
        ASSERT_EQ(plugin->problem(), "");
        ui = std::make_unique<Lv2Ui>(*plugin, juce::File(lv2().bundle), display.name());
        ASSERT_EQ(ui->problem(), "");
    }

    // The UI closed before the instance, as hosts do, and both before the display.
    void TearDown() override
    {
        ui.reset();
        plugin.reset();
    }

    // The host's side for a while: blocks, and the UI's idle calls, in which
    // the UI passes changes on from a timer of 30 Hz (here 45 of its periods).
    void runHost(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
        {
            plugin->run(block);
            ui->idle();
            std::this_thread::sleep_for(5ms);
        }
    }
};

TEST_P(Lv2UiWrites, NothingTheHostGaveIsWrittenBack)
{
    runHost(500ms);
    const auto before = ui->writes().size();

    ASSERT_TRUE(GetParam().make(*plugin, *ui));
    runHost(1500ms);
    EXPECT_TRUE(GetParam().taken(parameterValuesIn(plugin->saveState())))
        << "the plug-in did not take the host's change";

    const auto& writes = ui->writes();
    std::string listed;
    for (auto i = before; i < writes.size(); ++i)
        listed += "\n  port " + std::to_string(writes[i].port) + " = " + std::to_string(writes[i].value);
    EXPECT_EQ(writes.size(), before) << "the UI wrote back what the host gave:" << listed;
}

std::string changeName(const ::testing::TestParamInfo<HostChange>& change)
{
    return change.param.name;
}

INSTANTIATE_TEST_SUITE_P(HostChanges, Lv2UiWrites, ::testing::ValuesIn(hostChanges), changeName);

} // namespace
} // namespace vemo::e2e

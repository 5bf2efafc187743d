#include "PluginPage.h"

#include <cmath>
#include <thread>

namespace vemo::e2e
{

namespace
{

using namespace std::chrono_literals;

// The web helper's window is named after its temporary copy.
const char* const viewName = "_juce_linux_subprocess$";

// The top rail at 100 %: its menu button, and the size chips in the menu it
// opens (75 %, 100 %, 125 %), in the page's pixels; an empty corner of the
// backdrop, where a click closes the menu.
constexpr int menuX = 672, menuY = 60;
constexpr int chipY = 118;
constexpr int chipX[] = {556, 591, 626};
constexpr int cornerX = 8, cornerY = 8;

} // namespace

PluginPage::PluginPage(const Desktop& desktop, juce::File log)
    : screen(desktop)
    , logFile(std::move(log))
{
}

std::optional<ScreenBox> PluginPage::view() const
{
    for (const auto& box : screen.visibleWindowsNamed(viewName))
        if (box.width > 100 && box.height > 100)
            return box;
    return std::nullopt;
}

int PluginPage::starts() const
{
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines(logFile.loadFileAsString()))
        if (line.contains(" ready "))
            ++count;
    return count;
}

bool PluginPage::clickAt(const ScreenBox& page, int x, int y, int count) const
{
    const double scale = page.width / double(baseWidth);
    return screen.click(page.x + static_cast<int>(std::lround(x * scale)),
                        page.y + static_cast<int>(std::lround(y * scale)), 1, count);
}

bool PluginPage::chooseSize(double factor, std::chrono::milliseconds timeout) const
{
    const int chip = factor < 0.9 ? 0 : factor < 1.1 ? 1 : 2;
    const int wanted = static_cast<int>(std::lround(baseWidth * factor));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<ScreenBox> now = view();
    // The menu opens with a short animation, so a click on a chip may come
    // before the chip is there: then the menu is opened (or closed and
    // opened) again and the chip clicked again.
    while (now && now->width != wanted && std::chrono::steady_clock::now() < deadline)
    {
        const auto page = *now;
        clickAt(page, menuX, menuY);
        std::this_thread::sleep_for(700ms);
        clickAt(page, chipX[chip], chipY);
        const auto tryUntil = std::min(deadline, std::chrono::steady_clock::now() + 5s);
        while ((now = view()) && now->width != wanted && std::chrono::steady_clock::now() < tryUntil)
            std::this_thread::sleep_for(200ms);
    }
    // The menu stays open after a choice.
    if (now)
        clickAt(*now, cornerX, cornerY);
    return now.has_value() && now->width == wanted;
}

bool PluginPage::typeValue(int nameX, int nameY, const std::string& value) const
{
    const auto page = view();
    if (!page || !clickAt(*page, nameX, nameY, 2))
        return false;
    // The field takes the keys once it is there; it opens on the double-click.
    std::this_thread::sleep_for(500ms);
    for (const char c : value)
    {
        const std::string name = c == '-' ? "minus" : c == '.' ? "period" : std::string(1, c);
        if (!screen.key(name))
            return false;
    }
    return screen.key("Return");
}

} // namespace vemo::e2e

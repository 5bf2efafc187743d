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
    if (!page)
        return false;
    // The field opens over the name; its place on the screen, a little wider.
    const double scale = page->width / double(baseWidth);
    const int halfWidth = static_cast<int>(std::lround(50 * scale)),
              halfHeight = static_cast<int>(std::lround(12 * scale));
    const ScreenBox name{page->x + static_cast<int>(std::lround(nameX * scale)) - halfWidth,
                         page->y + static_cast<int>(std::lround(nameY * scale)) - halfHeight, 2 * halfWidth,
                         2 * halfHeight};
    const auto shots = juce::File::getSpecialLocation(juce::File::tempDirectory);
    const auto before = shots.getNonexistentChildFile("name-before", ".png").getFullPathName().toStdString();
    const auto after = shots.getNonexistentChildFile("name-after", ".png").getFullPathName().toStdString();
    const auto removeShots = [&]
    {
        juce::File(before).deleteFile();
        juce::File(after).deleteFile();
    };
    if (!screen.screenshot(before) || !clickAt(*page, nameX, nameY, 2))
    {
        removeShots();
        return false;
    }
    // Keys go to the field only once it is there; typed before, they would
    // reach the host's window (where Return may close it).
    bool opened = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 15s;
         !opened && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
        opened = screen.screenshot(after) && Desktop::differingShare(before, name, after, name) > 0.05;
    removeShots();
    if (!opened)
        return false;
    for (const char c : value)
    {
        const std::string key = c == '-' ? "minus" : c == '.' ? "period" : std::string(1, c);
        if (!screen.key(key))
            return false;
    }
    return screen.key("Return");
}

} // namespace vemo::e2e

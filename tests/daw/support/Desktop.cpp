/*
 * Sets up a private X desktop and drives it through command-line tools. The constructor checks for
 * each tool, starts a VirtualDisplay and then openbox on it, and sets isReady only once wmctrl -m
 * succeeds within 30 s; every failure leaves its reason in whyNot. Each window query and input
 * action runs one tool on that display through screenDisplay->run and reports whether run gave an
 * answer. Those methods need a Desktop that got past the tool check, since screenDisplay is made
 * only then. findColour and differingShare are static: they only measure screenshot files with
 * ImageMagick through VirtualDisplay::measure and parse the numbers it prints.
 */
#include "Desktop.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vemo::e2e
{

namespace
{

// All of these are checked before anything starts, and every missing one is named, e.g. "missing:
// wmctrl, xdotool".
const char* const neededTools[] = {"Xvfb", "openbox", "wmctrl", "xdotool", "import", "convert"};

// Only these three folders are searched, not PATH.
bool installed(const std::string& tool)
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string geometry(const ScreenBox& box)
{
    // ImageMagick's WxH+X+Y form: {x=10, y=20, width=300, height=200} gives "300x200+10+20".
    return std::to_string(box.width) + "x" + std::to_string(box.height) + "+" + std::to_string(box.x) + "+" +
           std::to_string(box.y);
}

} // namespace

Desktop::Desktop(const std::string& scratchFolder, const std::string& screen)
    : folder(scratchFolder)
{
    for (const char* tool : neededTools)
        if (!installed(tool))
            whyNot += std::string(whyNot.empty() ? "missing: " : ", ") + tool;
    if (!whyNot.empty())
        return;

    screenDisplay = std::make_unique<VirtualDisplay>(folder, screen);
    if (screenDisplay->name().empty())
    {
        whyNot = "Xvfb did not start";
        return;
    }

    // The window manager keeps its settings in the scratch folder.
    std::map<std::string, std::string> env{{"HOME", folder}, {"DISPLAY", screenDisplay->name()}};
    // Only PATH comes from the test's own environment; beyond that openbox sees just HOME and
    // DISPLAY.
    if (const char* path = std::getenv("PATH"))
        env["PATH"] = path;
    windowManager = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox"}, env, folder,
                                                   folder + "/openbox-out.txt", folder + "/openbox-err.txt");

    // Ready once the window manager answers (wmctrl -m names it).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop also stops as soon as openbox exits, which ends in the same reason as a timeout.
    while (std::chrono::steady_clock::now() < deadline && windowManager->running())
    {
        if (screenDisplay->run({"wmctrl", "-m"}).has_value())
        {
            isReady = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    whyNot = "openbox did not start";
}

Desktop::~Desktop()
{
    // The window manager before its server.
    windowManager.reset();
    screenDisplay.reset();
}

std::vector<DesktopWindow> Desktop::windows() const
{
    std::vector<DesktopWindow> result;
    const auto listing = screenDisplay->run({"wmctrl", "-lG"});
    if (!listing)
        return result;
    // "ID DESKTOP X Y WIDTH HEIGHT HOST TITLE..."
    std::istringstream lines(*listing);
    std::string line;
    // A line "0x01e00003 0 10 40 800 600 host Ardour - s" gives id "0x01e00003", box 10,40 800x600
    // and title "Ardour - s". Lines without all seven leading fields are skipped.
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        DesktopWindow window;
        std::string desktop, host;
        if (!(fields >> window.id >> desktop >> window.box.x >> window.box.y >> window.box.width >>
              window.box.height >> host))
            continue;
        // The title is the rest of the line, spaces included; the trim removes the space left in
        // front of it.
        std::getline(fields, window.title);
        window.title = juce::String(window.title).trim().toStdString();
        result.push_back(window);
    }
    return result;
}

std::optional<DesktopWindow> Desktop::window(const std::string& titlePart) const
{
    // Windows are tried in wmctrl's listing order.
    for (const auto& window : windows())
        if (window.title.find(titlePart) != std::string::npos)
            return window;
    return std::nullopt;
}

std::vector<ScreenBox> Desktop::visibleWindowsNamed(const std::string& pattern) const
{
    std::vector<ScreenBox> result;
    // xdotool fails when nothing matches: then the list is empty.
    const auto listing = screenDisplay->run(
        {"xdotool", "search", "--onlyvisible", "--name", pattern, "getwindowgeometry", "--shell", "%@"});
    if (!listing)
        return result;
    // Blocks of WINDOW=, X=, Y=, WIDTH=, HEIGHT=, SCREEN= lines.
    std::istringstream lines(*listing);
    std::string line;
    // One box is filled across each block's lines and pushed at its SCREEN line, the block's last,
    // so X, Y, WIDTH and HEIGHT are set by then.
    ScreenBox box;
    while (std::getline(lines, line))
    {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const auto name = line.substr(0, equals);
        // atoi gives 0 for text that is not a number; the WINDOW line sets nothing.
        const auto value = std::atoi(line.c_str() + equals + 1);
        if (name == "X")
            box.x = value;
        else if (name == "Y")
            box.y = value;
        else if (name == "WIDTH")
            box.width = value;
        else if (name == "HEIGHT")
            box.height = value;
        else if (name == "SCREEN")
            result.push_back(box);
    }
    return result;
}

bool Desktop::activate(const DesktopWindow& window) const
{
    return screenDisplay->run({"wmctrl", "-i", "-a", window.id}).has_value();
}

bool Desktop::maximise(const DesktopWindow& window) const
{
    return screenDisplay->run({"wmctrl", "-i", "-r", window.id, "-b", "add,maximized_vert,maximized_horz"})
        .has_value();
}

bool Desktop::move(const DesktopWindow& window, int x, int y) const
{
    // In the -e value, gravity 0 and -1 for width and height keep the window's size.
    return screenDisplay
        ->run({"wmctrl", "-i", "-r", window.id, "-e",
               "0," + std::to_string(x) + "," + std::to_string(y) + ",-1,-1"})
        .has_value();
}

bool Desktop::close(const DesktopWindow& window) const
{
    return screenDisplay->run({"wmctrl", "-i", "-c", window.id}).has_value();
}

bool Desktop::key(const std::string& keys) const
{
    return screenDisplay->run({"xdotool", "key", keys}).has_value();
}

bool Desktop::type(const std::string& text) const
{
    // "--": text such as "-12" is not an option.
    return screenDisplay->run({"xdotool", "type", "--delay", "50", "--", text}).has_value();
}

bool Desktop::click(int x, int y, int button, int count) const
{
    // Moves the pointer, then clicks count times 80 ms apart: count 2 gives a double click.
    return screenDisplay
        ->run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
               std::to_string(count), "--delay", "80", std::to_string(button)})
        .has_value();
}

bool Desktop::screenshot(const std::string& file) const
{
    return screenDisplay->run({"import", "-window", "root", file}).has_value();
}

std::optional<ScreenBox> Desktop::findColour(const std::string& file, const std::string& colour, int fuzz,
                                             const ScreenBox& region)
{
    // Matching pixels white, the rest black; an opening drops specks (text,
    // thin outlines) narrower than five pixels, then the bounding box of
    // what is left.
    const auto answer = VirtualDisplay::measure(
        file,
        {"-crop", geometry(region), "+repage", "-fuzz", std::to_string(fuzz) + "%", "-fill", "black",
         "+opaque", colour, "-fill", "white", "-opaque", colour, "-morphology", "Open", "Square:2"},
        "%[fx:mean] %@");
    // The format prints the mean of the mask and the bounding box of its white pixels. A mean of 0
    // means no pixel matched.
    double mean = 0;
    ScreenBox box;
    if (std::sscanf(answer.c_str(), "%lf %dx%d+%d+%d", &mean, &box.width, &box.height, &box.x, &box.y) != 5 ||
        mean <= 0 || box.width <= 0 || box.height <= 0)
        return std::nullopt;
    // The box is relative to the crop: region 100,50 with "0.02 40x20+5+8" gives a box at 105,58
    // of 40x20.
    box.x += region.x;
    box.y += region.y;
    return box;
}

double Desktop::differingShare(const std::string& fileA, const ScreenBox& regionA, const std::string& fileB,
                               const ScreenBox& regionB)
{
    // The difference of the two crops, pixels apart by more than a tenth of
    // full scale white, the rest black: the mean is the share that differs.
    const auto answer = VirtualDisplay::measure(fileA,
                                                {"-crop", geometry(regionA), "+repage", "(", fileB, "-crop",
                                                 geometry(regionB), "+repage", ")", "-compose", "difference",
                                                 "-composite", "-colorspace", "gray", "-threshold", "10%"},
                                                "%[fx:mean]");
    double mean = 1.0;
    // The mean is 0 to 1, e.g. 0.03 when 3% of pixels differ. If nothing parses, 1.0 makes the
    // regions count as wholly different.
    return std::sscanf(answer.c_str(), "%lf", &mean) == 1 ? mean : 1.0;
}

} // namespace vemo::e2e

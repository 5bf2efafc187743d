/*
 * Starts a private Xvfb server and runs X and ImageMagick tools against it. The constructor spawns
 * Xvfb with -displayfd pointing at a pipe and reads the display number from that pipe. display
 * stays empty unless a number arrives while the server is running. Every tool runs through
 * capture(), which starts it as a ChildProcess with a reduced environment and returns its stdout
 * or nothing. findTool() looks for names only in three fixed folders.
 */
#include "Display.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vemo::e2e
{

namespace
{

// Runs a short tool and returns its stdout, or nothing when it fails.
std::optional<std::string> capture(const std::vector<std::string>& argv, const std::string& folder,
                                   const std::string& display = {})
{
    // Every call writes the same two files in folder, so calls sharing a folder must not overlap.
    const auto out = folder + "/tool-out.txt";
    const auto err = folder + "/tool-err.txt";
    std::map<std::string, std::string> env;
    // Only PATH, HOME and TMPDIR, plus DISPLAY when one is given, reach the tool.
    for (const char* name : {"PATH", "HOME", "TMPDIR"})
        if (const char* value = std::getenv(name))
            env[name] = value;
    if (!display.empty())
        env["DISPLAY"] = display;
    ChildProcess tool(argv, env, folder, out, err);
    // Any non-zero result counts as failure, including the -1 that wait() returns after killing a
    // tool that ran past 30 s.
    if (!tool.started() || tool.wait(std::chrono::seconds(30)) != 0)
        return std::nullopt;
    return juce::File(out).loadFileAsString().toStdString();
}

std::string findTool(const std::string& name)
{
    // Returns the first executable match in /usr/bin, /usr/local/bin, then /bin, or an empty
    // string when there is none.
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0)
            return std::string(dir) + "/" + name;
    return {};
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::string& scratchFolder, const std::string& screen)
    : folder(scratchFolder)
{
    const auto xvfb = findTool("Xvfb");
    if (xvfb.empty())
        return;

    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child; only the write end, duplicated onto fd 3, is
    // inherited, because dup2 clears the flag on the copy.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;

    std::map<std::string, std::string> env;
    if (const char* path = std::getenv("PATH"))
        env["PATH"] = path;
    // Xvfb writes the display number it chose to fd 3.
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfb, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen}, env,
        folder, folder + "/xvfb-out.txt", folder + "/xvfb-err.txt",
        std::vector<std::pair<int, int>>{{pipeFds[1], 3}});
    // The parent's copy of the write end is closed so that read() sees end of file once Xvfb
    // closes its own.
    close(pipeFds[1]);

    std::string number;
    pollfd pfd{pipeFds[0], POLLIN, 0};
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // Reads one byte at a time until a newline, end of file, the 20 s deadline, or the server's
    // exit; for example, "1\n" gives the display ":1".
    while (juce::Time::getMillisecondCounter() < deadline && server->running())
    {
        // poll waits at most 100 ms, so the deadline and the server's state are checked again that
        // often.
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char c = 0;
        const auto got = read(pipeFds[0], &c, 1);
        if (got <= 0 || c == '\n')
            break;
        number += c;
    }
    close(pipeFds[0]);
    // Checked again, so a server that wrote its number and then died leaves display empty.
    if (!number.empty() && server->running())
        display = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    // With a zero timeout, wait() kills the server's group at once if it is still running, and
    // reaps it.
    if (server != nullptr)
        server->wait(std::chrono::milliseconds(0));
}

bool VirtualDisplay::screenshot(const std::string& file, int width, int height) const
{
    const auto import = findTool("import");
    if (import.empty() || display.empty())
        return false;
    // The display is passed as an argument here rather than through DISPLAY; the crop keeps the
    // top-left width × height pixels.
    return capture({import, "-display", display, "-window", "root", "-crop",
                    std::to_string(width) + "x" + std::to_string(height) + "+0+0", "+repage", file},
                   folder)
        .has_value();
}

bool VirtualDisplay::click(int x, int y) const
{
    const auto xdotool = findTool("xdotool");
    if (xdotool.empty() || display.empty())
        return false;
    return capture({xdotool, "mousemove", std::to_string(x), std::to_string(y), "click", "1"}, folder,
                   display)
        .has_value();
}

std::optional<std::string> VirtualDisplay::run(const std::vector<std::string>& argv) const
{
    if (argv.empty() || display.empty())
        return std::nullopt;
    auto resolved = argv;
    // Only a bare tool name resolves: findTool() joins it onto each folder, so a name that already
    // holds a path is not found.
    resolved[0] = findTool(argv[0]);
    if (resolved[0].empty())
        return std::nullopt;
    return capture(resolved, folder, display);
}

std::string VirtualDisplay::measure(const std::string& file, const std::vector<std::string>& operations,
                                    const std::string& format)
{
    const auto convert = findTool("convert");
    if (convert.empty())
        return {};
    std::vector<std::string> argv{convert, file};
    argv.insert(argv.end(), operations.begin(), operations.end());
    // With info: as the output, convert prints the formatted answer on stdout instead of writing
    // an image.
    argv.insert(argv.end(), {"-format", format, "info:"});
    // capture() runs in the image's folder, so its tool-out.txt and tool-err.txt land beside the
    // image.
    const auto folder = juce::File(file).getParentDirectory().getFullPathName().toStdString();
    const auto text = capture(argv, folder);
    return text ? juce::String(*text).trim().toStdString() : std::string{};
}

} // namespace vemo::e2e

// Output files named on the command line: an existing device or pipe is
// written into and stays what it is, "-" is standard output, and a regular
// file is replaced only once the whole output is written. The device is a
// private null device in the sandbox, never the system's.

#include "support/ChildProcess.h"
#include "support/HostTest.h"
#include "support/Wav.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

// A command writing one output; "$OUT" stands for the output, "$VST3" for the
// bundle, "@name" for a file in the sandbox.
struct OutputCase
{
    std::string what;
    std::vector<std::string> arguments;
    std::string message; // how the line saying what was done begins
};

void PrintTo(const OutputCase& outputCase, std::ostream* os)
{
    *os << outputCase.what;
}

const std::vector<OutputCase> outputCases{
    {"Render",
     {"render", "$VST3", "$OUT", "--generate", "noise", "--seconds", "0.25", "--set", "low=6"},
     "rendered "},
    {"RenderSavingState",
     {"render", "$VST3", "@side.wav", "--generate", "noise", "--seconds", "0.25", "--save-state", "$OUT"},
     "rendered "},
    {"SaveState", {"state", "$VST3", "--save", "$OUT", "--set", "low=6"}, "saved "},
};

std::string outputCaseName(const ::testing::TestParamInfo<OutputCase>& info)
{
    return info.param.what;
}

std::vector<char> bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    const auto* begin = static_cast<const char*>(data.getData());
    return {begin, begin + data.getSize()};
}

// Every name in a folder, hidden ones too: a temporary file would most likely
// be one.
std::vector<std::string> namesIn(const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.getFullPathName().toStdString()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Collects what arrives through a named pipe, from before its writer opens
// it until finish() (called once the writer has exited).
class PipeReader
{
  public:
    explicit PipeReader(const juce::File& pipe)
        : fd(::open(pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
        , thread([this] { collect(); })
    {
    }

    ~PipeReader()
    {
        writerGone = true;
        thread.join();
        if (fd >= 0)
            ::close(fd);
    }

    bool opened() const noexcept { return fd >= 0; }

    std::vector<char> finish()
    {
        writerGone = true;
        thread.join();
        thread = std::thread([] {});
        return bytes;
    }

  private:
    void collect()
    {
        char buffer[1 << 16];
        for (;;)
        {
            pollfd entry{fd, POLLIN, 0};
            ::poll(&entry, 1, 50);
            const auto n = fd >= 0 ? ::read(fd, buffer, sizeof(buffer)) : 0;
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            // Before the writer comes and after it has gone, a read finds
            // nothing; once it has exited, everything it wrote has been read.
            else if (writerGone)
                return;
            else
                std::this_thread::sleep_for(5ms);
        }
    }

    int fd;
    std::vector<char> bytes;
    std::atomic<bool> writerGone{false};
    std::thread thread;
};

class OutputTargets
    : public HostTest
    , public ::testing::WithParamInterface<OutputCase>
{
  protected:
    void SetUp() override { ASSERT_TRUE(sandbox.file("dev").createDirectory()); }

    std::vector<std::string> expand(const std::vector<std::string>& arguments, const std::string& out) const
    {
        std::vector<std::string> result;
        for (const auto& argument : arguments)
            result.push_back(argument == "$OUT"    ? out
                             : argument == "$VST3" ? vst3().bundle
                             : argument[0] == '@'  ? path(argument.substr(1))
                                                   : argument);
        return result;
    }

    // The case's output written to a regular file: what every other target
    // must receive.
    std::vector<char> reference(const OutputCase& outputCase)
    {
        const auto result = host(expand(outputCase.arguments, path("reference.out")));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const auto bytes = bytesOf(sandbox.file("reference.out"));
        EXPECT_GT(bytes.size(), 100u);
        return bytes;
    }

    // Runs the host with its standard output sent to `standardOutput`;
    // returns the exit code, stderr in err.
    int runWithStandardOutput(const std::vector<std::string>& arguments, const juce::File& standardOutput,
                              std::string& err) const
    {
        std::vector<std::string> argv{AMBREL_HOST_TOOL};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto errFile = sandbox.file("host-err.txt");
        ChildProcess child(argv, sandbox.environment(), sandbox.root().getFullPathName().toStdString(),
                           standardOutput.getFullPathName().toStdString(),
                           errFile.getFullPathName().toStdString());
        const int code = child.wait(std::chrono::seconds(120));
        err = errFile.loadFileAsString().toStdString();
        return code;
    }
};

class DeviceOutput : public OutputTargets
{
};

TEST_P(DeviceOutput, IsWrittenIntoAndStaysADevice)
{
    const auto node = sandbox.file("dev/null");
    const auto nodePath = node.getFullPathName().toStdString();
    if (::mknod(nodePath.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (mknod: " << std::strerror(errno)
                     << "); needs root or CAP_MKNOD";
    const int fd = ::open(nodePath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "the sandbox's file system does not open device nodes (" << std::strerror(errno)
                     << ")";
    ::close(fd);

    const auto result = host(expand(GetParam().arguments, nodePath));
    EXPECT_EQ(result.exitCode, 0) << result.err;

    struct stat info = {};
    ASSERT_EQ(::stat(nodePath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device was replaced by a file";
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_EQ(namesIn(sandbox.file("dev")), std::vector<std::string>{"null"});
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceOutput, ::testing::ValuesIn(outputCases), outputCaseName);

class PipeOutput : public OutputTargets
{
};

TEST_P(PipeOutput, ItsReaderGetsTheWholeOutput)
{
    const auto expected = reference(GetParam());
    const auto pipe = sandbox.file("dev/pipe");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0) << std::strerror(errno);

    PipeReader reader(pipe);
    ASSERT_TRUE(reader.opened());
    const auto result = host(expand(GetParam().arguments, pipe.getFullPathName().toStdString()));
    const auto received = reader.finish();

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(received == expected)
        << received.size() << " bytes received, " << expected.size() << " expected";
    struct stat info = {};
    ASSERT_EQ(::stat(pipe.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced by a file";
    EXPECT_EQ(namesIn(sandbox.file("dev")), std::vector<std::string>{"pipe"});
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeOutput, ::testing::ValuesIn(outputCases), outputCaseName);

// "-": standard output carries the output alone, whether it is a pipe (which
// cannot seek back to a header) or a file; the messages go to stderr.
class StandardOutput : public OutputTargets
{
};

TEST_P(StandardOutput, CarriesTheOutputAlone)
{
    const auto expected = reference(GetParam());
    for (const bool toPipe : {true, false})
    {
        SCOPED_TRACE(toPipe ? "standard output is a pipe" : "standard output is a file");
        const auto out = sandbox.file(toPipe ? "dev/stdout-pipe" : "dev/stdout-file");
        std::optional<PipeReader> reader;
        if (toPipe)
        {
            ASSERT_EQ(::mkfifo(out.getFullPathName().toRawUTF8(), 0600), 0) << std::strerror(errno);
            reader.emplace(out);
        }
        std::string err;
        const int code = runWithStandardOutput(expand(GetParam().arguments, "-"), out, err);
        const auto received = toPipe ? reader->finish() : bytesOf(out);

        EXPECT_EQ(code, 0) << err;
        EXPECT_TRUE(received == expected)
            << received.size() << " bytes received, " << expected.size() << " expected";
        EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardOutput, ::testing::ValuesIn(outputCases), outputCaseName);

class RegularOutput : public OutputTargets
{
};

// The largest regular file the process has open in `folder`, or 0.
juce::int64 largestOpenFileIn(int pid, const juce::File& folder)
{
    juce::int64 largest = 0;
    const juce::File fds("/proc/" + juce::String(pid) + "/fd");
    for (const auto& entry : juce::RangedDirectoryIterator(fds, false, "*", juce::File::findFiles))
    {
        char target[4096] = {};
        const auto link = entry.getFile().getFullPathName();
        if (::readlink(link.toRawUTF8(), target, sizeof(target) - 1) <= 0 ||
            !juce::String(target).startsWith(folder.getFullPathName() + "/"))
            continue;
        struct stat info = {};
        if (::stat(link.toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode))
            largest = std::max<juce::int64>(largest, info.st_size);
    }
    return largest;
}

TEST_F(RegularOutput, IsReplacedOnlyWhenCompleteWithNothingLeftBeside)
{
    const auto folder = sandbox.file("work");
    ASSERT_TRUE(folder.createDirectory());
    const auto out = folder.getChildFile("out.wav");
    ASSERT_TRUE(out.replaceWithText("the previous render"));

    // An hour of audio: far longer than the test waits.
    std::vector<std::string> argv{
        AMBREL_HOST_TOOL, "render", vst3().bundle, out.getFullPathName().toStdString(),
        "--generate",     "noise",  "--seconds",   "3600"};
    ChildProcess render(argv, sandbox.environment(), sandbox.root().getFullPathName().toStdString(),
                        path("host-out.txt"), path("host-err.txt"));
    ASSERT_TRUE(render.started());

    // Killed once several megabytes of the new output are written.
    const bool writing = render.waitUntil([&] { return largestOpenFileIn(render.id(), folder) > (4 << 20); },
                                          std::chrono::seconds(120));
    render.killGroup();
    ASSERT_TRUE(writing) << "the render never wrote its output: "
                         << sandbox.file("host-err.txt").loadFileAsString();

    EXPECT_TRUE(out.loadFileAsString() == "the previous render")
        << "the old file was replaced by " << out.getSize() << " bytes";
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out.wav"});

    // A render that ends replaces it, and leaves nothing else either.
    const auto result = host({"render", vst3().bundle, out.getFullPathName().toStdString(), "--generate",
                              "noise", "--seconds", "0.1"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readWav(out).audio.getNumSamples(), 4800);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out.wav"});
}

} // namespace
} // namespace vemo::e2e

#include "OutputTarget.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace vemo::host
{

namespace
{

juce::String systemError()
{
    return std::strerror(errno);
}

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const auto n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool isSeekable(int fd)
{
    // Appending ignores the position: a writer going back to its header would
    // add the header at the end instead.
    return ::lseek(fd, 0, SEEK_CUR) >= 0 && (::fcntl(fd, F_GETFL) & O_APPEND) == 0;
}

// A file without a name in a folder: it is gone with its descriptor, however
// the process ends. -1 (errno set) where the file system cannot make one.
int openUnnamed(const juce::String& folder)
{
    return ::open(folder.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

bool unnamedFilesUnsupported()
{
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
}

// Runs create (which makes a file under the name it is given and returns -1
// with errno EEXIST when the name is taken) with fresh hidden names beside
// path until one is free; name holds the one used.
template <typename Create>
int createBeside(const juce::String& path, juce::String& name, Create&& create)
{
    const juce::File file(path);
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto suffix = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
        name = file.getSiblingFile("." + file.getFileName() + "." + suffix + ".tmp").getFullPathName();
        const int result = create(name);
        if (result >= 0 || errno != EEXIST)
            return result;
    }
    return -1;
}

int createNamed(const juce::String& path, juce::String& name)
{
    return createBeside(path, name,
                        [](const juce::String& candidate) {
                            return ::open(candidate.toRawUTF8(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
                        });
}

// A stream over a descriptor it does not own, keeping its own position
// (devices such as /dev/null report 0 whatever was written).
class DescriptorStream final : public juce::OutputStream
{
  public:
    explicit DescriptorStream(int descriptor)
        : fd(descriptor)
        , position(juce::jmax<juce::int64>(0, ::lseek(descriptor, 0, SEEK_CUR)))
    {
    }

    void flush() override {}

    bool setPosition(juce::int64 newPosition) override
    {
        if (::lseek(fd, newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write(const void* data, size_t size) override
    {
        if (!writeAll(fd, data, size))
            return false;
        position += static_cast<juce::int64>(size);
        return true;
    }

  private:
    int fd;
    juce::int64 position;
};

} // namespace

OutputTarget::OutputTarget(const juce::String& argument, ExitCode code, const juce::String& outputKind)
    : failureCode(code)
    , kind(outputKind)
{
    if (argument == "-")
    {
        openStandardOutput();
        return;
    }

    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile(argument).getFullPathName();
    name = path;
    struct stat info = {};
    if (::stat(path.toRawUTF8(), &info) != 0 || S_ISREG(info.st_mode))
        openRegularFile(path);
    else if (S_ISDIR(info.st_mode))
        fail("it is a folder");
    else
        openExisting(path);
}

OutputTarget::~OutputTarget()
{
    if (writeFd >= 0)
        ::close(writeFd);
    if (targetFd >= 0)
        ::close(targetFd);
    if (namedTemporary.isNotEmpty())
        ::unlink(namedTemporary.toRawUTF8());
}

void OutputTarget::openStandardOutput()
{
    standardOutput = true;
    name = "standard output";
    std::cout.flush();
    std::fflush(stdout);
    writeFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (writeFd < 0)
        fail(systemError());
    // Standard output carries the output alone: whatever else is printed
    // there (the tool's own messages, a plug-in's) goes to stderr.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    spoolIfUnseekable();
}

void OutputTarget::openRegularFile(const juce::String& path)
{
    // Through a link, the file it leads to is replaced and the link kept.
    char resolved[PATH_MAX];
    replacedPath = ::realpath(path.toRawUTF8(), resolved) != nullptr ? juce::String(resolved) : path;

    writeFd = openUnnamed(juce::File(replacedPath).getParentDirectory().getFullPathName());
    if (writeFd < 0 && unnamedFilesUnsupported())
        writeFd = createNamed(replacedPath, namedTemporary);
    if (writeFd < 0)
        fail(systemError());

    // The new file keeps the old one's permissions.
    struct stat old = {};
    if (::stat(replacedPath.toRawUTF8(), &old) == 0)
        ::fchmod(writeFd, old.st_mode & 07777);
}

void OutputTarget::openExisting(const juce::String& path)
{
    // Neither created nor truncated: a device or a pipe is used as it is.
    // Opening a pipe waits for its reader, as any writer does.
    targetFd = ::open(path.toRawUTF8(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (targetFd < 0)
        fail(systemError());
    std::swap(writeFd, targetFd);
    spoolIfUnseekable();
}

// Writers go back to fill in headers: in front of a target that cannot seek,
// they write into an unnamed temporary file, copied to the target on commit.
void OutputTarget::spoolIfUnseekable()
{
    if (isSeekable(writeFd))
        return;

    targetFd = writeFd;
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
    writeFd = openUnnamed(folder);
    if (writeFd < 0 && unnamedFilesUnsupported())
    {
        juce::String spoolName;
        writeFd = createNamed(folder + "/ambrel-host-output", spoolName);
        if (writeFd >= 0)
            ::unlink(spoolName.toRawUTF8());
    }
    if (writeFd < 0)
        fail("no temporary file in " + folder + ": " + systemError());
}

std::unique_ptr<juce::OutputStream> OutputTarget::createStream()
{
    return std::make_unique<DescriptorStream>(writeFd);
}

void OutputTarget::commit()
{
    if (targetFd >= 0)
        copySpoolToTarget();
    else if (replacedPath.isNotEmpty())
        replaceRegularFile();

    // Closed now, so that a pipe's reader sees the end at once.
    for (auto* fd : {&writeFd, &targetFd})
        if (*fd >= 0)
        {
            ::close(*fd);
            *fd = -1;
        }
}

void OutputTarget::copySpoolToTarget()
{
    if (::lseek(writeFd, 0, SEEK_SET) < 0)
        fail(systemError());

    char buffer[1 << 16];
    for (;;)
    {
        const auto n = ::read(writeFd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(systemError());
        if (n == 0)
            return;
        if (!writeAll(targetFd, buffer, static_cast<size_t>(n)))
            fail(systemError());
    }
}

void OutputTarget::replaceRegularFile()
{
    // On disk before it takes the old file's place, so that even a crash of
    // the machine leaves the old file or the whole new one.
    if (::fdatasync(writeFd) != 0)
        fail(systemError());

    if (namedTemporary.isEmpty())
    {
        const auto self = "/proc/self/fd/" + juce::String(writeFd);
        if (createBeside(replacedPath, namedTemporary,
                         [&self](const juce::String& candidate) {
                             return ::linkat(AT_FDCWD, self.toRawUTF8(), AT_FDCWD, candidate.toRawUTF8(),
                                             AT_SYMLINK_FOLLOW);
                         }) < 0)
        {
            const auto reason = systemError();
            namedTemporary = {};
            fail(reason);
        }
    }

    if (::rename(namedTemporary.toRawUTF8(), replacedPath.toRawUTF8()) != 0)
        fail(systemError());
    namedTemporary = {};
}

void OutputTarget::fail(const juce::String& reason) const
{
    throw HostError(failureCode, "cannot write " + kind + " " + name + ": " + reason);
}

} // namespace vemo::host

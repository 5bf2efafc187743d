// The preset store: the factory bank compiled into the plug-in, user presets as
// small JSON files in a per-user folder, the current preset identity, and the
// applying of a preset's values as one undoable step.

#include "editor/UiLog.h"
#include "processor/FxProcessor.h"
#include "processor/Utf8Text.h"

#include <BinaryData.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vemo
{
namespace
{

const juce::Identifier kindProperty{"presetKind"};
const juce::Identifier nameProperty{"presetName"};
const juce::String factoryKind{"factory"};
const juce::String userKind{"user"};
const juce::String undoName{"Preset"};

// A preset file is a few hundred bytes. Anything far larger is not one of ours,
// and reading it whole would stall the message thread.
constexpr juce::int64 maxPresetFileBytes = 1 << 20;
// The framework's JSON reader recurses once per nesting level. A preset nests
// two levels; refusing deeper texts keeps a hostile file from exhausting the
// stack.
constexpr int maxJsonDepth = 256;
// The framework's JSON reader gathers the integer digits of a number in a
// 64-bit integer, where eighteen significant digits always fit; it keeps
// eighteen significant digits of integer and fraction together and drops the
// rest without rounding; it gathers an exponent in a 32-bit integer, where
// nine significant digits always fit. More overflows (undefined behaviour) or
// reads a value other than the nearest.
constexpr int maxReaderDigits = 18;
constexpr int maxReaderExponentDigits = 9;
// Exponents are only needed to tell a number too large for a double from one
// too small; counting stops here, far beyond what the digits of a file within
// the size limit could offset, so the count cannot overflow.
constexpr juce::int64 exponentCeiling = 1'000'000'000'000'000;
// Saved names are cut to this many characters.
constexpr int maxNameLength = 64;

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

using TextPointer = juce::String::CharPointerType;

bool isAsciiDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// A number as the framework's reader takes it in: digits, an optional
// fraction, and an exponent only when it has a digit (the reader stops before
// an 'e' without one).
struct NumberToken
{
    int integerDigits = 0;        // significant: leading zeros not counted
    int fractionDigits = 0;       // all of them, as the reader counts them
    int fractionLeadingZeros = 0; // before the first significant digit, with no integer part
    int exponentDigits = 0;       // significant
    juce::int64 exponent = 0;     // saturated at exponentCeiling

    bool misreadByFramework() const
    {
        return integerDigits + fractionDigits > maxReaderDigits || exponentDigits > maxReaderExponentDigits;
    }

    // Decimal position of the first significant digit (0 for units).
    juce::int64 magnitude() const
    {
        return integerDigits > 0 ? integerDigits - 1 + exponent : exponent - fractionLeadingZeros - 1;
    }
};

// Reads the number starting at p (a digit) and leaves p after it.
NumberToken scanNumber(TextPointer& p)
{
    NumberToken token;
    for (; isAsciiDigit(*p); ++p)
        if (token.integerDigits > 0 || *p != '0')
            ++token.integerDigits;

    if (*p == '.')
    {
        for (++p; isAsciiDigit(*p); ++p)
        {
            if (token.integerDigits == 0 && token.fractionLeadingZeros == token.fractionDigits && *p == '0')
                ++token.fractionLeadingZeros;
            ++token.fractionDigits;
        }
    }

    if (*p == 'e' || *p == 'E')
    {
        auto q = p;
        ++q;
        const bool negative = *q == '-';
        if (*q == '-' || *q == '+')
            ++q;
        if (isAsciiDigit(*q))
        {
            for (p = q; isAsciiDigit(*p); ++p)
            {
                if (token.exponentDigits > 0 || *p != '0')
                    ++token.exponentDigits;
                if (token.exponent < exponentCeiling)
                    token.exponent = token.exponent * 10 + static_cast<juce::int64>(*p - '0');
            }
            if (negative)
                token.exponent = -token.exponent;
        }
    }
    return token;
}

// The double nearest to a number's text (ASCII digits, no sign); infinity past
// the largest double.
double nearestDouble(const char* begin, const char* end, const NumberToken& token)
{
    double value = 0.0;
    if (std::from_chars(begin, end, value).ec == std::errc::result_out_of_range)
        return token.magnitude() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return value;
}

// A non-negative double as text the framework's reader reads back exactly:
// scientific notation with the fewest digits that round-trip (at most
// seventeen, one before the point). It stays a number with a fraction or an
// exponent, so the reader still gives a double.
std::string readerExactNumber(double value)
{
    // The reader gives infinity for any exponent past the double range; the
    // value rules then treat it as they treat any non-finite number.
    if (std::isinf(value))
        return "1e999";
    if (value == 0.0)
        return "0.0";
    // Room for "d.dddddddddddddddde-308" and more.
    std::array<char, 32> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    return std::string(buffer.data(), written.ptr);
}

// A JSON text as the framework's reader may be given it, or why it may not.
struct ReaderText
{
    juce::String text;
    juce::String problem; // empty when the text may be parsed
};

// The framework's JSON reader trusts its input where a file from outside must
// not be trusted: it recurses without limit, it overflows on long numbers, and
// after a minus sign it takes the next character as a digit whatever it is
// (at the end of the text, it reads past it). This walks the text as the
// reader will, keeping strings (either quote, a backslash escaping the next
// character) apart from the rest, and rewrites each number the reader would
// misread as the nearest double in a form it reads exactly. It stops where the
// reader stops, after the first object or array.
ReaderText readerSafeJson(const juce::String& text)
{
    // Built only once a number needs rewriting; a string that grows by
    // doubling, so a file full of long numbers costs no more than one pass.
    std::string rewritten;
    bool anyRewritten = false;
    const char* copiedUpTo = text.toRawUTF8();
    int depth = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = *p;
        if (c == '"' || c == '\'')
        {
            for (++p; !p.isEmpty() && *p != c;)
                if (p.getAndAdvance() == '\\' && !p.isEmpty())
                    ++p;
            if (!p.isEmpty())
                ++p;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > maxJsonDepth)
                return {{}, "nested deeper than " + juce::String(maxJsonDepth) + " levels"};
            ++p;
        }
        else if (c == '}' || c == ']')
        {
            ++p;
            if (depth > 0 && --depth == 0)
                break;
        }
        else if (c == '-')
        {
            ++p;
            p = p.findEndOfWhitespace(); // as the reader skips it
            if (!isAsciiDigit(*p))
                return {{}, "not valid JSON (a minus sign without a number)"};
        }
        else if (isAsciiDigit(c))
        {
            const auto* start = p.getAddress();
            const auto token = scanNumber(p);
            if (token.misreadByFramework())
            {
                rewritten.append(copiedUpTo, start);
                rewritten += readerExactNumber(nearestDouble(start, p.getAddress(), token));
                copiedUpTo = p.getAddress();
                anyRewritten = true;
            }
        }
        else
        {
            ++p;
        }
    }

    if (!anyRewritten)
        return {text, {}};
    rewritten.append(copiedUpTo);
    return {juce::String::fromUTF8(rewritten.data(), static_cast<int>(rewritten.size())), {}};
}

// The JSON object in a text, or nothing with the reason in problem.
juce::var parseJsonObject(const juce::String& text, juce::String& problem)
{
    const auto safe = readerSafeJson(text);
    if (safe.problem.isNotEmpty())
    {
        problem = safe.problem;
        return {};
    }

    juce::var parsed;
    if (const auto result = juce::JSON::parse(safe.text, parsed); result.failed())
    {
        problem = "not valid JSON (" + result.getErrorMessage() + ")";
        return {};
    }
    // An array counts as an object to var::isObject; only a real object will do.
    if (parsed.getDynamicObject() == nullptr)
    {
        problem = "not a JSON object";
        return {};
    }
    return parsed;
}

// The file of a preset inside the folder. Built from the full path, because
// the framework reads a child name that starts with '~' as a home folder and
// would place the file outside the preset folder.
juce::File fileInFolder(const juce::File& folder, const juce::String& fileName)
{
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

// Why a file in the preset folder is not read, or nothing when it may be.
// Only regular files are read: a pipe or device named *.json would block the
// reader or feed it without end.
juce::String whyNotReadable(const juce::File& file)
{
    std::error_code error;
    const std::filesystem::path path{file.getFullPathName().toStdString()};
    const bool regular = std::filesystem::is_regular_file(path, error);
    if (error)
        return "cannot be read";
    if (!regular)
        return "not a regular file";
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return "cannot be read";
    if (size > static_cast<std::uintmax_t>(maxPresetFileBytes))
        return "larger than " + juce::String(maxPresetFileBytes >> 20) + " MiB";
    return {};
}

std::optional<FxProcessor::Preset> readUserPresetFile(const juce::File& file, juce::String& whySkipped)
{
    whySkipped = whyNotReadable(file);
    if (whySkipped.isNotEmpty())
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
    {
        whySkipped = "cannot be read";
        return std::nullopt;
    }
    const auto text = decodeUtf8Text(bytes.getData(), bytes.getSize());
    if (!text)
    {
        whySkipped = "not UTF-8 text";
        return std::nullopt;
    }
    return FxProcessor::userPresetFromText(file.getFileNameWithoutExtension(), *text, &whySkipped);
}

// Every user preset in the folder, sorted by name; each file left out is
// passed to skipped with the reason.
template <typename Skipped>
std::vector<FxProcessor::Preset> readUserPresetFolder(const juce::File& folder, Skipped&& skipped)
{
    std::vector<FxProcessor::Preset> presets;
    if (!folder.isDirectory())
        return presets;

    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.json"))
    {
        juce::String whySkipped;
        if (auto preset = readUserPresetFile(file, whySkipped))
            presets.push_back(std::move(*preset));
        else
            skipped(file, whySkipped);
    }

    std::sort(presets.begin(), presets.end(),
              [](const auto& a, const auto& b) { return a.name.compareNatural(b.name, false) < 0; });
    return presets;
}

// Writes text next to the target and moves it into place only once every byte
// is on disk, so a full disk or a crash never leaves a cut-off preset where a
// good one was.
bool replaceFileAtomically(const juce::File& target, const juce::String& text)
{
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    const auto* utf8 = text.toRawUTF8();
    const auto length = std::strlen(utf8);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !out.write(utf8, length))
            return false;
        out.flush(); // also syncs to disk
        if (out.getStatus().failed())
            return false;
    }
    // A short write (disk full, size limit) is not reported as an error by the
    // stream; the size of what arrived is.
    if (temporary.getFile().getSize() != static_cast<juce::int64>(length))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

juce::String withCrLf(const juce::String& text)
{
    return text.replace("\r\n", "\n").replace("\n", "\r\n");
}

#if JUCE_LINUX || JUCE_BSD
// True if a program of that name can be run from PATH.
bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    for (const auto& folder : juce::StringArray::fromTokens(path, ":", ""))
        if (folder.isNotEmpty() && ::access((folder + "/" + program).toRawUTF8(), X_OK) == 0)
            return true;
    return false;
}

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v != nullptr && *v != 0)
            return true;
    return false;
}

// Shows a folder with the desktop's opener without waiting for it. The
// framework's own way forks the host process and tries a list of web browsers
// through a shell line; here a short-lived shell starts xdg-open in the
// background (the folder passed as an argument, never as shell text) and is
// reaped at once, so nothing is left behind and nothing blocks.
void openFolderOnDesktop(const juce::File& folder)
{
    if (!hasDisplay() || !onPath("xdg-open"))
        return;

    const auto target = folder.getFullPathName().toStdString();
    const char* argv[] = {"/bin/sh", "-c",           "xdg-open \"$1\" >/dev/null 2>&1 </dev/null &",
                          "sh",      target.c_str(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) == 0)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    posix_spawn_file_actions_destroy(&actions);
}
#endif

} // namespace

void FxProcessor::readFactoryPresets()
{
    int size = 0;
    const char* data = VemoUI::getNamedResource("presets_json", size);
    addFactoryList(data != nullptr && size > 0 ? juce::String::fromUTF8(data, size) : juce::String());
}

void FxProcessor::addFactoryList(const juce::String& listText)
{
    juce::String problem; // the bank is ours and tested; a broken one gives no presets
    const auto list = parseJsonObject(listText, problem);

    if (const auto* keep = list["keep"].getArray())
        for (const auto& id : *keep)
            keepIds.addIfNotAlreadyThere(id.toString());

    if (const auto* presets = list["presets"].getArray())
    {
        for (const auto& entry : *presets)
        {
            Preset preset;
            preset.name = entry["name"].toString();
            preset.category = entry["category"].toString();
            if (const auto* values = entry["values"].getDynamicObject())
                preset.values = values->getProperties();
            factoryPresets.push_back(std::move(preset));
        }
    }
}

juce::File FxProcessor::userPresetDir() const
{
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory)
        .getChildFile("Vemo Audio")
        .getChildFile(pluginName)
        .getChildFile("Presets");
}

std::optional<FxProcessor::Preset>
FxProcessor::userPresetFromText(const juce::String& name, const juce::String& text, juce::String* whySkipped)
{
    juce::String problem;
    const auto parsed = parseJsonObject(text, problem);
    if (parsed.getDynamicObject() == nullptr)
    {
        if (whySkipped != nullptr)
            *whySkipped = problem;
        return std::nullopt;
    }

    Preset preset;
    preset.name = name;
    preset.category = "User";
    if (const auto* values = parsed["values"].getDynamicObject())
        preset.values = values->getProperties();
    return preset;
}

std::vector<FxProcessor::Preset> FxProcessor::userPresets() const
{
    // A file left out says so in the page's log, so that a user whose preset
    // is missing from the list can find out why.
    const auto log = uilog::logFile(pluginName);
    return readUserPresetFolder(userPresetDir(),
                                [&log](const juce::File& file, const juce::String& why) {
                                    uilog::append(log, "preset skipped: " + file.getFileName() + ": " + why);
                                });
}

juce::String FxProcessor::presetKind() const
{
    return apvts.state.getProperty(kindProperty, factoryKind).toString();
}

juce::String FxProcessor::presetName() const
{
    const auto fallback = factoryPresets.empty() ? juce::String("Default") : factoryPresets.front().name;
    return apvts.state.getProperty(nameProperty, fallback).toString();
}

void FxProcessor::setCurrentPreset(const juce::String& kind, const juce::String& name)
{
    apvts.state.setProperty(kindProperty, kind, nullptr);
    apvts.state.setProperty(nameProperty, name, nullptr);
    presetSerial.fetch_add(1);
}

void FxProcessor::loadPreset(const juce::String& kind, const juce::String& name)
{
    const Preset* found = nullptr;
    std::vector<Preset> users;

    if (kind == factoryKind)
    {
        const auto it = std::find_if(factoryPresets.begin(), factoryPresets.end(),
                                     [&](const Preset& p) { return p.name == name; });
        if (it == factoryPresets.end())
            return;
        currentProgram = static_cast<int>(it - factoryPresets.begin());
        found = &*it;
    }
    else
    {
        // The list the user picked from has already noted the files it left out.
        users = readUserPresetFolder(userPresetDir(), [](const juce::File&, const juce::String&) {});
        const auto it =
            std::find_if(users.begin(), users.end(), [&](const Preset& p) { return p.name == name; });
        if (it == users.end())
            return;
        found = &*it;
    }

    {
        const ScopedBulkChange bulk(*this);
        applyValues(found->values, true);
        setCurrentPreset(kind, found->name);
    }
    // A factory preset picked on the page is the host's program too: its
    // program display follows, also when the same program is loaded again
    // (the host then drops its "modified" mark). The framework tells the host
    // after any call of the host's that is in progress.
    if (kind == factoryKind)
        updateHostDisplay(ChangeDetails{}.withProgramChanged(true));
}

void FxProcessor::applyValues(const juce::NamedValueSet& values, bool resetMissing)
{
    const bool undoable = isMessageThread();
    if (undoable)
    {
        // Closes the undo step of earlier edits before this one opens.
        apvts.copyState();
        undoManager.beginNewTransaction(undoName);
    }

    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (parameter == nullptr || keepIds.contains(parameter->paramID))
            continue;

        float n = 0.0f;
        if (const auto* value = values.getVarPointer(parameter->paramID))
            n = normalised(*parameter, *value);
        else if (resetMissing)
            n = parameter->getDefaultValue();
        else
            continue;

        if (std::abs(n - parameter->getValue()) < 1.0e-6f)
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(n);
        parameter->endChangeGesture();
    }

    // Writes the new values into the tree inside the transaction above, so
    // that the whole set is a single undo step.
    if (undoable)
        apvts.copyState();
}

void FxProcessor::applyPageValues(const juce::var& values)
{
    const auto* object = values.getDynamicObject();
    if (object == nullptr)
        return;
    const ScopedBulkChange bulk(*this);
    applyValues(object->getProperties(), false);
    applySerial.fetch_add(1);
}

juce::var FxProcessor::presetVar(const Preset& preset) const
{
    auto* values = new juce::DynamicObject();
    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (parameter == nullptr || keepIds.contains(parameter->paramID))
            continue;
        const auto* value = preset.values.getVarPointer(parameter->paramID);
        const float n = value != nullptr ? normalised(*parameter, *value) : parameter->getDefaultValue();
        values->setProperty(parameter->paramID, storedValue(*parameter, n));
    }

    auto* object = new juce::DynamicObject();
    object->setProperty("name", preset.name);
    object->setProperty("category", preset.category);
    object->setProperty("values", juce::var(values));
    return juce::var(object);
}

juce::String FxProcessor::saveUserPreset(const juce::String& requestedName)
{
    const auto name =
        juce::File::createLegalFileName(requestedName.trim()).substring(0, maxNameLength).trim();
    if (name.isEmpty())
        return {};

    const auto folder = userPresetDir();
    if (!folder.createDirectory().wasOk())
        return {};

    auto* values = new juce::DynamicObject();
    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (parameter == nullptr || keepIds.contains(parameter->paramID))
            continue;
        values->setProperty(parameter->paramID, storedValue(*parameter, parameter->getValue()));
    }
    auto* content = new juce::DynamicObject();
    content->setProperty("plugin", pluginName);
    content->setProperty("version", 1);
    content->setProperty("values", juce::var(values));

    if (!replaceFileAtomically(fileInFolder(folder, name + ".json"),
                               withCrLf(juce::JSON::toString(juce::var(content)))))
        return {};

    setCurrentPreset(userKind, name);
    return name;
}

bool FxProcessor::deleteUserPreset(const juce::String& name)
{
    const auto file = fileInFolder(userPresetDir(), juce::File::createLegalFileName(name) + ".json");
    if (!file.existsAsFile() || !file.deleteFile())
        return false;

    if (presetKind() == userKind && presetName() == name)
        setCurrentPreset(factoryKind,
                         factoryPresets.empty() ? juce::String("Default") : factoryPresets.front().name);
    return true;
}

void FxProcessor::revealUserPresets()
{
    const auto folder = userPresetDir();
    if (!folder.createDirectory().wasOk())
        return;
#if JUCE_LINUX || JUCE_BSD
    openFolderOnDesktop(folder);
#else
    folder.revealToUser();
#endif
}

} // namespace vemo

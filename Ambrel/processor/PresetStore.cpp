// The preset store: the factory bank compiled into the plug-in, user presets as
// small JSON files in a per-user folder, the current preset identity, and the
// applying of a preset's values as one undoable step.

#include "processor/FxProcessor.h"
#include "processor/Utf8Text.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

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
// two levels; refusing texts with many brackets keeps a hostile file from
// exhausting the stack.
constexpr int maxJsonBrackets = 256;
// The framework's JSON reader accumulates the digits of a number in a 64-bit
// integer before it looks for a fraction, and an exponent in a 32-bit one;
// more digits than those hold overflow it (undefined behaviour). Our files
// write at most seventeen digits in a row and no exponent.
constexpr int maxJsonDigitRun = 18;
constexpr int maxJsonExponentDigits = 9;
// Saved names are cut to this many characters.
constexpr int maxNameLength = 64;

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

juce::var parseJsonObject(const juce::String& text)
{
    int brackets = 0;
    int digits = 0;
    bool exponent = false;
    juce::juce_wchar previous = 0, beforePrevious = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c == '[' || c == '{') && ++brackets > maxJsonBrackets)
            return {};
        if (juce::CharacterFunctions::isDigit(c))
        {
            const auto isMarker = [](juce::juce_wchar m) { return m == 'e' || m == 'E'; };
            if (digits == 0)
                exponent =
                    isMarker(previous) || ((previous == '+' || previous == '-') && isMarker(beforePrevious));
            if (++digits > (exponent ? maxJsonExponentDigits : maxJsonDigitRun))
                return {};
        }
        else
        {
            digits = 0;
        }
        beforePrevious = previous;
        previous = c;
    }

    juce::var parsed;
    // An array counts as an object to var::isObject; only a real object will do.
    if (juce::JSON::parse(text, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return {};
    return parsed;
}

// The file of a preset inside the folder. Built from the full path, because
// the framework reads a child name that starts with '~' as a home folder and
// would place the file outside the preset folder.
juce::File fileInFolder(const juce::File& folder, const juce::String& fileName)
{
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

// Only regular files are read: a pipe or device named *.json would block the
// reader or feed it without end.
bool isReadablePresetFile(const juce::File& file)
{
    std::error_code error;
    const std::filesystem::path path{file.getFullPathName().toStdString()};
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    const auto size = std::filesystem::file_size(path, error);
    return !error && size <= static_cast<std::uintmax_t>(maxPresetFileBytes);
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
    const auto list = parseJsonObject(listText);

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

std::optional<FxProcessor::Preset> FxProcessor::userPresetFromText(const juce::String& name,
                                                                   const juce::String& text)
{
    const auto parsed = parseJsonObject(text);
    if (parsed.getDynamicObject() == nullptr)
        return std::nullopt;

    Preset preset;
    preset.name = name;
    preset.category = "User";
    if (const auto* values = parsed["values"].getDynamicObject())
        preset.values = values->getProperties();
    return preset;
}

std::vector<FxProcessor::Preset> FxProcessor::userPresets() const
{
    std::vector<Preset> presets;
    const auto folder = userPresetDir();
    if (!folder.isDirectory())
        return presets;

    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.json"))
    {
        if (!isReadablePresetFile(file))
            continue;
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData(bytes))
            continue;
        const auto text = decodeUtf8Text(bytes.getData(), bytes.getSize());
        if (!text)
            continue;
        if (auto preset = userPresetFromText(file.getFileNameWithoutExtension(), *text))
            presets.push_back(std::move(*preset));
    }

    std::sort(presets.begin(), presets.end(),
              [](const Preset& a, const Preset& b) { return a.name.compareNatural(b.name, false) < 0; });
    return presets;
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
        users = userPresets();
        const auto it =
            std::find_if(users.begin(), users.end(), [&](const Preset& p) { return p.name == name; });
        if (it == users.end())
            return;
        found = &*it;
    }

    const ScopedBulkChange bulk(*this);
    applyValues(found->values, true);
    setCurrentPreset(kind, found->name);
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

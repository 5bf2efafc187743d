// A hermetic home for tests and fuzz targets that touch the user's folders.

#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testing_support
{

// Points HOME, TMPDIR and the XDG folders at a fresh temporary folder for its
// lifetime, so the framework's user folders (music, temporary) land there and
// the real ones are never touched.
class ScopedHome
{
  public:
    ScopedHome()
    {
        const char* base = std::getenv("TMPDIR");
        auto pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/ambrel-test-XXXXXX";
        root = ::mkdtemp(pattern.data());
        for (const char* sub : {"tmp", "config", "data", "cache", "state", "runtime"})
            std::filesystem::create_directories(root / sub);
        set("HOME", root);
        set("TMPDIR", root / "tmp");
        set("XDG_CONFIG_HOME", root / "config");
        set("XDG_DATA_HOME", root / "data");
        set("XDG_CACHE_HOME", root / "cache");
        set("XDG_STATE_HOME", root / "state");
        set("XDG_RUNTIME_DIR", root / "runtime");
        set("XDG_MUSIC_DIR", root / "Music");
    }

    ~ScopedHome()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    // Sets a variable for the lifetime of this object.
    void set(const std::string& name, const std::filesystem::path& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    void unset(const std::string& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }

    const std::filesystem::path& path() const { return root; }

  private:
    void remember(const std::string& name)
    {
        if (saved.count(name) == 0)
        {
            const char* old = std::getenv(name.c_str());
            saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
    }

    std::filesystem::path root;
    std::map<std::string, std::optional<std::string>> saved;
};

} // namespace testing_support

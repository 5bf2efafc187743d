#include "editor/Navigation.h"

#include <gtest/gtest.h>

namespace
{

using vemo::navigation::allowed;

const juce::String root{"juce://juce.backend/"};

struct Case
{
    const char* url;
    bool withoutDevUrl;
    bool withDevUrl; // devUrl = http://localhost:5173
};

TEST(Navigation, PolicyWithAndWithoutDevelopmentUrl)
{
    const juce::String devUrl{"http://localhost:5173"};
    const Case cases[] = {
        // The embedded page, always.
        {"juce://juce.backend/", true, true},
        {"juce://juce.backend/index.html?x=1", true, true},
        {"juce://juce.backend/vemo/vemo.js", true, true},
        {"JUCE://JUCE.BACKEND/index.html", true, true}, // scheme and host are case-insensitive
        {"juce://juce.backend.evil/", false, false},
        {"juce://juce.backendx/", false, false},
        {"juce://evil.com/juce.backend/", false, false},
        // The development origin, only when set.
        {"http://localhost:5173", false, true},
        {"http://localhost:5173/", false, true},
        {"http://localhost:5173/src/page.html?hot=1#top", false, true},
        {"http://LOCALHOST:5173/", false, true},
        // Look-alikes a raw prefix test would admit.
        {"http://localhost:5173.example.org/", false, false},
        {"http://localhost:51730/", false, false},
        {"http://localhost:5173@evil.com/", false, false},
        {"http://localhost:5173\\@evil.com/", false, false},
        // Other scheme, host or port.
        {"https://localhost:5173/", false, false},
        {"http://127.0.0.1:5173/", false, false},
        {"http://localhost/", false, false},
        {"http://localhost:5174/", false, false},
        // Not navigations to a page of ours.
        {"about:blank", false, false},
        {"data:text/html,<p>x</p>", false, false},
        {"file:///etc/passwd", false, false},
        {"", false, false},
        {"https://example.org/", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(allowed(c.url, root, {}), c.withoutDevUrl);
        EXPECT_EQ(allowed(c.url, root, devUrl), c.withDevUrl);
    }
}

TEST(Navigation, DevelopmentUrlWithPathAndDefaultPorts)
{
    struct PathCase
    {
        const char* devUrl;
        const char* url;
        bool allowed;
    };
    const PathCase cases[] = {
        {"http://127.0.0.1:8000/app", "http://127.0.0.1:8000/app", true},
        {"http://127.0.0.1:8000/app", "http://127.0.0.1:8000/app/", true},
        {"http://127.0.0.1:8000/app", "http://127.0.0.1:8000/app?x", true},
        {"http://127.0.0.1:8000/app", "http://127.0.0.1:8000/app/page.html", true},
        {"http://127.0.0.1:8000/app", "http://127.0.0.1:8000/apple", false},
        {"http://127.0.0.1:8000/app", "http://127.0.0.1:8000/", false},
        {"http://127.0.0.1:8000/app/", "http://127.0.0.1:8000/app/x.html", true},
        {"http://127.0.0.1:8000/app/", "http://127.0.0.1:8000/app", false},
        {"http://127.0.0.1:8000/app/index.html", "http://127.0.0.1:8000/app/index.html?v=2", true},
        {"http://127.0.0.1:8000/app/index.html", "http://127.0.0.1:8000/app/index.htmlx", false},
        {"http://example.test/", "http://example.test:80/x", true},
        {"https://example.test:443/", "https://example.test/x", true},
        {"https://example.test/", "https://example.test:8443/x", false},
        {"http://[::1]:5173/", "http://[::1]:5173/page", true},
        {"http://[::1]:5173/", "http://[::1]:5174/page", false},
        {"not a url", "not a url", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.devUrl) + " -> " + c.url);
        EXPECT_EQ(allowed(c.url, root, c.devUrl), c.allowed);
    }
}

} // namespace

#include "editor/Navigation.h"

#include <optional>

namespace vemo::navigation
{
namespace
{

struct Origin
{
    juce::String scheme; // lower case
    juce::String host;   // lower case, without user information
    int port = -1;       // -1: none given and no default known
    juce::String path;   // from the first "/" after the host, without query and fragment
};

int defaultPort(const juce::String& scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return -1;
}

std::optional<Origin> parse(const juce::String& url)
{
    const int schemeEnd = url.indexOf("://");
    if (schemeEnd <= 0)
        return std::nullopt;

    Origin origin;
    origin.scheme = url.substring(0, schemeEnd).toLowerCase();
    for (auto c : origin.scheme)
        if (!(juce::CharacterFunctions::isLetterOrDigit(c) || c == '+' || c == '-' || c == '.'))
            return std::nullopt;

    const auto rest = url.substring(schemeEnd + 3);
    int authorityEnd = rest.length();
    for (const char* stop : {"/", "?", "#", "\\"})
        if (const int at = rest.indexOf(stop); at >= 0 && at < authorityEnd)
            authorityEnd = at;

    // A backslash after the host is a path separator to browsers; refusing
    // such URLs is simpler than guessing which reading a given engine takes.
    if (rest.containsChar('\\'))
        return std::nullopt;

    auto authority = rest.substring(0, authorityEnd);
    authority = authority.fromLastOccurrenceOf("@", false, false); // user information is not the host

    juce::String host = authority;
    juce::String port;
    if (authority.startsWithChar('['))
    {
        const int close = authority.indexOfChar(']');
        if (close < 0)
            return std::nullopt;
        host = authority.substring(0, close + 1);
        const auto after = authority.substring(close + 1);
        if (after.isNotEmpty())
        {
            if (!after.startsWithChar(':'))
                return std::nullopt;
            port = after.substring(1);
        }
    }
    else if (const int colon = authority.lastIndexOfChar(':'); colon >= 0)
    {
        host = authority.substring(0, colon);
        port = authority.substring(colon + 1);
    }

    origin.host = host.toLowerCase();
    if (port.isEmpty())
        origin.port = defaultPort(origin.scheme);
    else if (port.containsOnly("0123456789") && port.length() <= 5)
        origin.port = port.getIntValue();
    else
        return std::nullopt;

    auto path = rest.substring(authorityEnd);
    for (const char* stop : {"?", "#"})
        path = path.upToFirstOccurrenceOf(stop, false, false);
    origin.path = path.isEmpty() ? juce::String("/") : path;
    return origin;
}

} // namespace

bool isWithin(const juce::String& url, const juce::String& base)
{
    const auto target = parse(url);
    const auto root = parse(base);
    if (!target || !root)
        return false;
    if (target->scheme != root->scheme || target->host != root->host || target->port != root->port)
        return false;

    const auto& prefix = root->path;
    if (!target->path.startsWith(prefix))
        return false;
    // The prefix must end at a folder boundary: /app admits /app and /app/x, not /apple.
    return prefix.endsWithChar('/') || target->path.length() == prefix.length() ||
           target->path[prefix.length()] == '/';
}

bool allowed(const juce::String& url, const juce::String& resourceRoot, const juce::String& devUrl)
{
    if (isWithin(url, resourceRoot))
        return true;
    return devUrl.isNotEmpty() && isWithin(url, devUrl);
}

} // namespace vemo::navigation

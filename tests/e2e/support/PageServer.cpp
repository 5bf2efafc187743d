#include "PageServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vemo::e2e
{

namespace
{

// The content type comes only from the extension; anything not listed falls back to
// application/octet-stream.
juce::String typeFor(const juce::String& name)
{
    if (name.endsWith(".html"))
        return "text/html";
    if (name.endsWith(".js"))
        return "text/javascript";
    if (name.endsWith(".css"))
        return "text/css";
    return "application/octet-stream";
}

// Loops because send may write fewer bytes than asked. It gives up quietly on an error or a closed
// peer. MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE in the test process.
void sendAll(int connection, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const auto sent = send(connection, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
}

} // namespace

PageServer::PageServer(std::vector<juce::File> folders)
    : roots(std::move(folders))
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads the chosen one back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // On any failure listeningPort stays 0 and no thread starts; the destructor then has nothing
    // to join and closes the listener only if the socket was made.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    listeningPort = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
}

PageServer::~PageServer()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
        close(listener);
}

void PageServer::serve()
{
    while (!stopping)
    {
        pollfd pfd{listener, POLLIN, 0};
        // The 100 ms timeout bounds how long the destructor waits for the loop to notice stopping,
        // plus any answer in progress.
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        close(connection);
    }
}

void PageServer::answer(int connection)
{
    std::string request;
    char buffer[2048];
    // Reads only the request head, up to the blank line or about 64 KiB; any request body is
    // ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
    {
        pollfd pfd{connection, POLLIN, 0};
        // A client silent for 2 seconds is dropped with no reply.
        if (poll(&pfd, 1, 2000) <= 0)
            return;
        const auto got = recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<size_t>(got));
    }

    const auto firstLine = juce::String(request).upToFirstOccurrenceOf("\r\n", false, false);
    // For example "GET /app/main.js?v=3 HTTP/1.1" gives "/app/main.js?v=3", then "/app/main.js"
    // without the query, then the name "main.js".
    auto path = firstLine.fromFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(" ", false, false);
    path = path.upToFirstOccurrenceOf("?", false, false);
    auto name = path.fromLastOccurrenceOf("/", false, false);
    // "/" or any path ending in a slash gives an empty name, which serves index.html.
    if (name.isEmpty())
        name = "index.html";

    juce::MemoryBlock body;
    bool found = false;
    // Folders are tried in the order given, and the first one holding a readable file of that name
    // wins.
    for (const auto& root : roots)
        if (const auto file = root.getChildFile(name);
            name != ".." && file.existsAsFile() && file.loadFileAsData(body))
        {
            found = true;
            break;
        }

    // Content-Length tells the client where the body ends; no-store keeps browsers from reusing a
    // stale copy between tests.
    const juce::String head = found ? "HTTP/1.0 200 OK\r\nContent-Type: " + typeFor(name) +
                                          "\r\nCache-Control: no-store\r\nContent-Length: " +
                                          juce::String(static_cast<juce::int64>(body.getSize())) + "\r\n\r\n"
                                    : juce::String("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    sendAll(connection, head.toRawUTF8(), head.getNumBytesAsUTF8());
    if (found)
        sendAll(connection, body.getData(), body.getSize());
}

} // namespace vemo::e2e

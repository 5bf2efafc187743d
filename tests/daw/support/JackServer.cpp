/*
 * Runs a jackd of the test's own on the dummy driver, under a name built from the process id and a
 * clock value. It then polls with jack_wait until the server takes clients, for up to 60 s. If
 * either program is missing, server stays null and ready() stays false. The destructor asks for a
 * clean stop first and kills the process group if that does not end with status 0 within 10 s.
 */
#include "JackServer.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace vemo::e2e
{

namespace
{

using namespace std::chrono_literals;

const char* const jackd = "/usr/bin/jackd";
const char* const jackWait = "/usr/bin/jack_wait";

} // namespace

// With pid 4321 and a clock count ending in 12345, the name is "ambrel-4321-12345".
JackServer::JackServer(const std::string& scratchFolder)
    : serverName("ambrel-" + std::to_string(getpid()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000))
{
    if (access(jackd, X_OK) != 0 || access(jackWait, X_OK) != 0)
        return;
    std::map<std::string, std::string> env;
    if (const char* path = std::getenv("PATH"))
        env["PATH"] = path;
    // The server itself gets the same two variables as its clients.
    addTo(env);
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{jackd, "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p",
                                 "512"},
        env, scratchFolder, scratchFolder + "/jackd-out.txt", scratchFolder + "/jackd-err.txt");

    // jack_wait -c says at once whether the server takes clients: "running"
    // or "not running".
    const auto answer = scratchFolder + "/jack-wait-out.txt";
    isReady = server->waitUntil(
        [&]
        {
            // Each probe is a new jack_wait that must exit with 0 within 10 s and have written
            // "running".
            ChildProcess probe({jackWait, "-c", "-s", serverName}, env, scratchFolder, answer,
                               scratchFolder + "/jack-wait-err.txt");
            return probe.wait(10s) == 0 && juce::File(answer).loadFileAsString().trim() == "running";
        },
        60s);
}

JackServer::~JackServer()
{
    if (server == nullptr)
        return;
    // A clean stop first, so that it removes its files from /dev/shm.
    server->signal(SIGTERM);
    if (server->wait(10s) != 0)
        server->killGroup();
}

// Existing values of the two variables are overwritten. JACK_NO_START_SERVER keeps a client from
// starting a server of its own.
void JackServer::addTo(std::map<std::string, std::string>& environment) const
{
    environment["JACK_DEFAULT_SERVER"] = serverName;
    environment["JACK_NO_START_SERVER"] = "1";
}

} // namespace vemo::e2e

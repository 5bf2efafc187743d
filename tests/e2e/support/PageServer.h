#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vemo::e2e
{

// A tiny static web server on 127.0.0.1 and a free port, serving files from
// its folders by file name ("/" is index.html), for pages opened through
// VEMO_UI_URL. Runs until destroyed.
class PageServer
{
  public:
    explicit PageServer(std::vector<juce::File> folders);
    ~PageServer();

    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const noexcept { return listeningPort; }
    juce::String url() const { return "http://127.0.0.1:" + juce::String(listeningPort) + "/"; }

  private:
    void serve();
    void answer(int connection);

    std::vector<juce::File> roots;
    int listener = -1;
    int listeningPort = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace vemo::e2e

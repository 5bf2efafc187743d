#pragma once

#include "support/Vst3RunLoop.h"
#include "support/Vst3Streams.h"

#include <juce_core/juce_core.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vemo::e2e
{

// A VST3 host written on the SDK's interfaces alone, to see exactly what a
// plug-in calls back into its host and when. It loads a built bundle, makes
// the component and the edit controller, connects them, and hands the
// plug-in a run loop (so the framework inside takes this thread as its
// message thread, as it takes a DAW's GUI thread) and a component handler
// that records every call made to it, with the host call in progress on the
// calling thread at that moment, if any. A DAW may hold its own locks during
// its calls into the plug-in, so a call back into it from inside one of them
// can deadlock it: callbacksDuringCalls() lists those.
//
// Every call into the plug-in goes through call() (this thread) or
// callOnAudioThread() (a thread of its own, waited for, where a host
// processes audio). Serving the run loop is the host at rest.
class Vst3Host
{
  public:
    struct Callback
    {
        std::string name;       // the method, e.g. "restartComponent"
        long long argument = 0; // parameter id, restart flags or program list id
        double value = 0.0;     // performEdit's value
        std::string during;     // the host call in progress on the calling thread, or empty
    };

    explicit Vst3Host(const juce::File& bundle);
    ~Vst3Host();

    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    // Empty when the plug-in is loaded and connected; otherwise what failed.
    const std::string& problem() const noexcept { return failure; }

    template <typename Call>
    auto call(const std::string& name, Call&& body)
    {
        const CallMark mark(name);
        return body();
    }

    template <typename Call>
    void callOnAudioThread(const std::string& name, Call&& body)
    {
        std::thread worker(
            [&]
            {
                const CallMark mark(name);
                body();
            });
        worker.join();
    }

    Steinberg::Vst::IComponent& component() const noexcept { return *plugin; }
    Steinberg::Vst::IAudioProcessor& processor() const noexcept { return *audio; }
    Steinberg::Vst::IEditController& controller() const noexcept { return *editor; }
    Steinberg::Vst::IUnitInfo* units() const noexcept { return unitInfo; }
    Vst3RunLoop& runLoop() noexcept { return loop; }

    std::vector<Callback> callbacks() const;
    std::vector<Callback> callbacksDuringCalls() const;
    void forgetCallbacks();

    // The controller's parameter with this title, or with the program-change
    // flag.
    std::optional<Steinberg::Vst::ParamID> parameterTitled(const std::string& title) const;
    std::optional<Steinberg::Vst::ParamID> programParameter() const;

    // Host calls as a DAW makes them (each through call()).
    bool setupProcessing(double sampleRate, int maxBlock);
    bool setActive(bool on);
    bool setProcessing(bool on);
    // One block of silence in stereo on the audio thread, with these changes going in.
    bool process(int samples, ParameterChanges& changesIn);
    std::vector<uint8_t> componentState();
    bool setComponentState(const std::vector<uint8_t>& state);
    // The controller told of a component state, as hosts do after restoring it.
    bool syncController(const std::vector<uint8_t>& state);

  private:
    class Application;
    class Handler;

    // Marks the calling thread as inside a host call for its lifetime.
    class CallMark
    {
      public:
        explicit CallMark(const std::string& name);
        ~CallMark();
        CallMark(const CallMark&) = delete;
        CallMark& operator=(const CallMark&) = delete;

      private:
        std::string previous;
    };

    void record(Callback callback);
    bool load(const juce::File& bundle);
    bool wire();

    Vst3RunLoop loop;
    std::unique_ptr<Application> application;
    std::unique_ptr<Handler> handler;
    void* library = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* plugin = nullptr;
    Steinberg::Vst::IAudioProcessor* audio = nullptr;
    Steinberg::Vst::IEditController* editor = nullptr;
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    bool active = false;
    bool processing = false;
    std::string failure;

    mutable std::mutex recordLock;
    std::vector<Callback> recorded;
};

} // namespace vemo::e2e

/*
 * Drives a VST3 plug-in from its Linux bundle: loads the library, creates the component and its
 * edit controller, connects them and gives them a handler. The handler records every notification
 * it gets. A CallMark sets the thread-local callInProgress for its lifetime, so each record
 * carries the outer host call that was running on its thread, or nothing. The constructor runs
 * load, then wire only when load succeeded; failure keeps the reason. The destructor undoes the
 * steps in reverse order, and every interface pointer is released once and nulled.
 */
#include "support/Vst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <cstring>

namespace vemo::e2e
{

using namespace Steinberg;

namespace
{

// The host call in progress on this thread, if any.
thread_local std::string callInProgress;

// Reads at most 128 UTF-16 units, stopping at the first zero; the copy into a u16string gives the
// terminator CharPointer_UTF16 needs.
std::string utf8(const Vst::String128 text)
{
    std::u16string wide;
    for (int i = 0; i < 128 && text[i] != 0; ++i)
        wide.push_back(static_cast<char16_t>(text[i]));
    return juce::String(juce::CharPointer_UTF16(
                            reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(wide.c_str())))
        .toStdString();
}

// On success the caller holds the reference queryInterface added and must release it; a null
// object or a refusal gives nullptr.
template <typename Interface>
Interface* queried(FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(result);
}

// Nulls the pointer after releasing, so a second call does nothing.
template <typename Interface>
void releaseNow(Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}

} // namespace

// The host's application object: its name, no objects to make, and its run
// loop, which is how a plug-in on Linux finds the host's message thread.
class Vst3Host::Application final : public Vst::IHostApplication
{
  public:
    explicit Application(Vst3RunLoop& l)
        : loop(l)
    {
    }

    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        // FUnknown is answered with the IHostApplication base, so both queries give the same
        // pointer.
        if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, Vst::IHostApplication_iid))
        {
            *object = static_cast<Vst::IHostApplication*>(this);
            return kResultOk;
        }
        // Run-loop requests are passed to the loop object, which answers for itself.
        if (sameIid(wanted, Linux::IRunLoop_iid))
            return loop.queryInterface(wanted, object);
        *object = nullptr;
        return kNoInterface;
    }
    // Counts are fixed at 1: the Vst3Host owns this object through a unique_ptr, and the plug-in's
    // releases never free it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        // sizeof(text) includes the terminating zero: 16 characters plus one make 17 units, well
        // within the 128 cleared above.
        const char16_t text[] = u"Ambrel test host";
        std::memset(name, 0, sizeof(Vst::String128));
        std::memcpy(name, text, sizeof(text));
        return kResultOk;
    }

    // Refuses to make any object the plug-in asks for.
    tresult PLUGIN_API createInstance(TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kResultFalse;
    }

  private:
    Vst3RunLoop& loop;
};

// The host's side of the edit controller's notifications: each call recorded.
class Vst3Host::Handler final
    : public Vst::IComponentHandler
    , public Vst::IComponentHandler2
    , public Vst::IUnitHandler
{
  public:
    explicit Handler(Vst3Host& h)
        : host(h)
    {
    }

    // All three handler interfaces are served by this one object; any other interface is refused.
    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, Vst::IComponentHandler_iid))
            *object = static_cast<Vst::IComponentHandler*>(this);
        else if (sameIid(wanted, Vst::IComponentHandler2_iid))
            *object = static_cast<Vst::IComponentHandler2*>(this);
        else if (sameIid(wanted, Vst::IUnitHandler_iid))
            *object = static_cast<Vst::IUnitHandler*>(this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API beginEdit(Vst::ParamID id) override { return note("beginEdit", id); }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        return note("performEdit", id, value);
    }
    tresult PLUGIN_API endEdit(Vst::ParamID id) override { return note("endEdit", id); }
    tresult PLUGIN_API restartComponent(int32 flags) override { return note("restartComponent", flags); }

    tresult PLUGIN_API setDirty(TBool state) override { return note("setDirty", state); }
    // Calls with no numeric argument are recorded with 0.
    tresult PLUGIN_API requestOpenEditor(FIDString) override { return note("requestOpenEditor", 0); }
    tresult PLUGIN_API startGroupEdit() override { return note("startGroupEdit", 0); }
    tresult PLUGIN_API finishGroupEdit() override { return note("finishGroupEdit", 0); }

    tresult PLUGIN_API notifyUnitSelection(Vst::UnitID unit) override
    {
        return note("notifyUnitSelection", unit);
    }
    tresult PLUGIN_API notifyProgramListChange(Vst::ProgramListID list, int32) override
    {
        return note("notifyProgramListChange", list);
    }

  private:
    // The argument holds the id, flags, state, unit or list of the call. value is set only by
    // performEdit. during is empty when no host call was marked on the calling thread.
    tresult note(const char* name, long long argument, double value = 0.0)
    {
        host.record({name, argument, value, callInProgress});
        return kResultOk;
    }

    Vst3Host& host;
};

// Keeps the outer name so the destructor can restore it.
Vst3Host::CallMark::CallMark(const std::string& name)
    : previous(callInProgress)
{
    // A call made from inside another keeps the outer one's name: that is
    // the call the host is inside.
    if (callInProgress.empty())
        callInProgress = name;
}

Vst3Host::CallMark::~CallMark()
{
    // Restoring the saved name makes nested marks unwind in order.
    callInProgress = previous;
}

Vst3Host::Vst3Host(const juce::File& bundle)
    : application(std::make_unique<Application>(loop))
    , handler(std::make_unique<Handler>(*this))
{
    if (load(bundle))
        wire();
}

bool Vst3Host::load(const juce::File& bundle)
{
    // For a bundle named Ambrel.vst3 this is Contents/x86_64-linux/Ambrel.so.
    const auto binary = bundle.getChildFile("Contents/x86_64-linux")
                            .getChildFile(bundle.getFileNameWithoutExtension() + ".so");
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here rather than
    // later; RTLD_LOCAL keeps the library's symbols out of the global scope.
    library = dlopen(binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        failure = std::string("cannot open the plug-in's library: ") + dlerror();
        return false;
    }
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<GetFactory>(dlsym(library, "GetPluginFactory"));
    // ModuleEntry must return true before the factory is asked for.
    if (entry == nullptr || getFactory == nullptr || !call("ModuleEntry", [&] { return entry(library); }))
    {
        failure = "the library has no VST3 entry points, or its ModuleEntry failed";
        return false;
    }
    factory = call("GetPluginFactory", getFactory);
    if (factory == nullptr)
    {
        failure = "no plug-in factory";
        return false;
    }
    // Only an IPluginFactory3 takes the host context; the reference from the query is released
    // right after.
    if (auto* third = queried<IPluginFactory3>(factory, IPluginFactory3_iid))
    {
        call("setHostContext", [&] { return third->setHostContext(application.get()); });
        third->release();
    }

    // The first audio-effect class that creates successfully wins; the loop ends once plugin is
    // set.
    for (int32 i = 0; i < factory->countClasses() && plugin == nullptr; ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) != kResultOk ||
            std::strcmp(info.category, kVstAudioEffectClass) != 0)
            continue;
        void* object = nullptr;
        if (call("createInstance", [&]
                 { return factory->createInstance(info.cid, Vst::IComponent_iid, &object); }) == kResultOk)
            plugin = static_cast<Vst::IComponent*>(object);
    }
    if (plugin == nullptr ||
        call("initialize", [&] { return plugin->initialize(application.get()); }) != kResultOk)
    {
        failure = "no audio effect component, or it did not initialise";
        return false;
    }
    // audio may be null here; that is checked together with the controller's initialisation below.
    audio = queried<Vst::IAudioProcessor>(plugin, Vst::IAudioProcessor_iid);

    TUID controllerClass{};
    void* object = nullptr;
    if (call("getControllerClassId", [&] { return plugin->getControllerClassId(controllerClass); }) !=
            kResultOk ||
        call("createInstance",
             [&] { return factory->createInstance(controllerClass, Vst::IEditController_iid, &object); }) !=
            kResultOk)
    {
        failure = "no edit controller";
        return false;
    }
    // editor is stored before the audio check, so the destructor terminates and releases it even
    // when that check fails.
    editor = static_cast<Vst::IEditController*>(object);
    if (audio == nullptr ||
        call("initialize", [&] { return editor->initialize(application.get()); }) != kResultOk)
    {
        failure = "no audio processor, or the controller did not initialise";
        return false;
    }
    // unitInfo is optional and stays null when the controller does not offer it.
    unitInfo = queried<Vst::IUnitInfo>(editor, Vst::IUnitInfo_iid);
    return true;
}

bool Vst3Host::wire()
{
    // Both sides must offer connection points before anything is connected.
    componentPoint = queried<Vst::IConnectionPoint>(plugin, Vst::IConnectionPoint_iid);
    controllerPoint = queried<Vst::IConnectionPoint>(editor, Vst::IConnectionPoint_iid);
    if (componentPoint == nullptr || controllerPoint == nullptr)
    {
        failure = "the component and the controller cannot be connected";
        return false;
    }
    // Connected in both directions so messages can go each way; the results are not checked.
    call("connect", [&] { return componentPoint->connect(controllerPoint); });
    call("connect", [&] { return controllerPoint->connect(componentPoint); });
    call("setComponentHandler", [&] { return editor->setComponentHandler(handler.get()); });
    // The controller learns the component's state, as after any restore.
    return syncController(componentState());
}

Vst3Host::~Vst3Host()
{
    // Processing stops and the component is deactivated first, but only if those flags say they
    // were started.
    if (processing)
        setProcessing(false);
    if (active)
        setActive(false);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        call("disconnect", [&] { return componentPoint->disconnect(controllerPoint); });
        call("disconnect", [&] { return controllerPoint->disconnect(componentPoint); });
    }
    releaseNow(componentPoint);
    releaseNow(controllerPoint);
    releaseNow(unitInfo);
    if (editor != nullptr)
    {
        // Clearing the handler before terminate keeps the controller from calling into Handler
        // while it shuts down.
        call("setComponentHandler", [&] { return editor->setComponentHandler(nullptr); });
        call("terminate", [&] { return editor->terminate(); });
    }
    releaseNow(editor);
    releaseNow(audio);
    // The component is terminated after the controller and before the factory is released.
    if (plugin != nullptr)
        call("terminate", [&] { return plugin->terminate(); });
    releaseNow(plugin);
    releaseNow(factory);
    // The library stays loaded: the framework inside it keeps threads and
    // statics that end with the process.
}

void Vst3Host::record(Callback callback)
{
    // The mutex is taken because callbacks may come from a thread other than the test's.
    const std::lock_guard<std::mutex> guard(recordLock);
    recorded.push_back(std::move(callback));
}

std::vector<Vst3Host::Callback> Vst3Host::callbacks() const
{
    const std::lock_guard<std::mutex> guard(recordLock);
    return recorded;
}

std::vector<Vst3Host::Callback> Vst3Host::callbacksDuringCalls() const
{
    auto all = callbacks();
    // Keeps only callbacks that arrived on a thread while a host call was marked there.
    std::erase_if(all, [](const Callback& c) { return c.during.empty(); });
    return all;
}

void Vst3Host::forgetCallbacks()
{
    const std::lock_guard<std::mutex> guard(recordLock);
    recorded.clear();
}

std::optional<Vst::ParamID> Vst3Host::parameterTitled(const std::string& title) const
{
    // Linear search by title; the first match wins. It needs a controller, so load must have
    // succeeded.
    for (int32 i = 0; i < editor->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        if (editor->getParameterInfo(i, info) == kResultOk && utf8(info.title) == title)
            return info.id;
    }
    return std::nullopt;
}

// The first parameter flagged as a program change, if any.
std::optional<Vst::ParamID> Vst3Host::programParameter() const
{
    for (int32 i = 0; i < editor->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        if (editor->getParameterInfo(i, info) == kResultOk &&
            (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            return info.id;
    }
    return std::nullopt;
}

bool Vst3Host::setupProcessing(double sampleRate, int maxBlock)
{
    // Realtime mode with 32-bit float samples, at the caller's block size and rate.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate};
    return call("setupProcessing", [&] { return audio->setupProcessing(setup); }) == kResultOk;
}

bool Vst3Host::setActive(bool on)
{
    // active changes only on success, so the destructor deactivates only a component that did
    // activate.
    const auto result =
        call(on ? "setActive(true)" : "setActive(false)", [&] { return plugin->setActive(on); });
    if (result == kResultOk)
        active = on;
    return result == kResultOk;
}

bool Vst3Host::setProcessing(bool on)
{
    const auto result =
        call(on ? "setProcessing(true)" : "setProcessing(false)", [&] { return audio->setProcessing(on); });
    // Hosts may be told "not implemented"; processing goes on either way.
    processing = on;
    // kNotImplemented counts as success, and processing is set regardless, so the destructor
    // always stops processing that was asked for.
    return result == kResultOk || result == kNotImplemented;
}

bool Vst3Host::process(int samples, ParameterChanges& changesIn)
{
    // Four zeroed buffers: the two input channels carry silence, and the plug-in writes the two
    // outputs.
    std::vector<float> channels[4];
    for (auto& channel : channels)
        channel.assign(static_cast<size_t>(samples), 0.0f);
    float* in[2] = {channels[0].data(), channels[1].data()};
    float* out[2] = {channels[2].data(), channels[3].data()};
    Vst::AudioBusBuffers inputs{};
    inputs.numChannels = 2;
    inputs.channelBuffers32 = in;
    Vst::AudioBusBuffers outputs{};
    outputs.numChannels = 2;
    outputs.channelBuffers32 = out;

    // Parameter changes the plug-in reports back are collected here and then dropped.
    ParameterChanges changesOut;
    Vst::ProcessContext context{};
    // The context carries only a sample rate of 48000; tempo, position and the other fields stay
    // zero.
    context.sampleRate = 48000.0;

    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = samples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.inputParameterChanges = &changesIn;
    data.outputParameterChanges = &changesOut;
    data.processContext = &context;

    tresult result = kResultFalse;
    // Runs through callOnAudioThread, so the result is captured by reference.
    callOnAudioThread("process", [&] { result = audio->process(data); });
    return result == kResultOk;
}

std::vector<uint8_t> Vst3Host::componentState()
{
    MemoryStream stream;
    // The getState result is ignored; on failure the bytes are whatever was written, possibly
    // none.
    call("getState", [&] { return plugin->getState(&stream); });
    return stream.bytes();
}

bool Vst3Host::setComponentState(const std::vector<uint8_t>& state)
{
    MemoryStream stream(state);
    return call("setState", [&] { return plugin->setState(&stream); }) == kResultOk;
}

bool Vst3Host::syncController(const std::vector<uint8_t>& state)
{
    // Hands component state bytes to the controller; wire uses it once with the component's
    // current state.
    MemoryStream stream(state);
    return call("setComponentState", [&] { return editor->setComponentState(&stream); }) == kResultOk;
}

} // namespace vemo::e2e

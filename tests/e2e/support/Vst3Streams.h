#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cstdint>
#include <vector>

namespace vemo::e2e
{

// The data a VST3 host hands the plug-in in its calls, as a host keeps it:
// objects the host owns and outlives the call with, so counting references
// does nothing.

// A state in memory: what getState writes into and setState reads from.
class MemoryStream final
    : public Steinberg::IBStream
    , public Steinberg::ISizeableStream
{
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes)
        : data(std::move(bytes))
    {
    }

    const std::vector<uint8_t>& bytes() const noexcept { return data; }
    void rewind() noexcept { position = 0; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

  private:
    std::vector<uint8_t> data;
    size_t position = 0;
};

// One parameter's changes within a block.
class ParameterQueue final : public Steinberg::Vst::IParamValueQueue
{
  public:
    explicit ParameterQueue(Steinberg::Vst::ParamID id)
        : parameter(id)
    {
        points.reserve(pointCapacity);
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameter; }
    Steinberg::int32 PLUGIN_API getPointCount() override;
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

  private:
    static constexpr size_t pointCapacity = 64;
    struct Point
    {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID parameter;
    std::vector<Point> points;
};

// The parameter changes of one block, going in or coming out. Room is made
// before the block, so the plug-in's additions during process() never
// allocate (beyond it, additions are refused as a full host would).
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
  public:
    ParameterChanges() { queues.reserve(queueCapacity); }

    void clear() { queues.clear(); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

  private:
    static constexpr size_t queueCapacity = 64;
    std::vector<ParameterQueue> queues;
};

// True when a queried interface id is the given one.
bool sameIid(const Steinberg::TUID a, const Steinberg::TUID b);

} // namespace vemo::e2e

/*
 * Implements the objects a host hands the plug-in in its calls: an in-memory byte stream with a
 * read and write position, one parameter's queue of points, and one block's set of such queues.
 * Every queryInterface compares the wanted id byte for byte through sameIid and hands out a
 * pointer without counting references. Both parameter containers reserve 64 entries when built and
 * refuse to grow beyond that, so filling them during process() does not reallocate.
 */
#include "support/Vst3Streams.h"

#include <algorithm>
#include <cstring>

namespace vemo::e2e
{

using namespace Steinberg;

bool sameIid(const TUID a, const TUID b)
{
    // Compares the whole TUID, every one of its bytes.
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

tresult PLUGIN_API MemoryStream::queryInterface(const TUID wanted, void** object)
{
    // One object serves two interfaces, and the cast gives the matching base pointer, which
    // differs between the two under multiple inheritance.
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, IBStream_iid))
    {
        *object = static_cast<IBStream*>(this);
        return kResultOk;
    }
    if (sameIid(wanted, ISizeableStream_iid))
    {
        *object = static_cast<ISizeableStream*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    // The request is clamped to between zero and what is left, so a negative count reads nothing
    // and reading at the end succeeds with 0 bytes: 10 bytes held, position 8, 5 asked gives 2.
    const auto count = std::min(static_cast<size_t>(std::max(numBytes, 0)), data.size() - position);
    std::memcpy(buffer, data.data() + position, count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    const auto count = static_cast<size_t>(std::max(numBytes, 0));
    // Writing past the end grows the data; writing inside it overwrites: 4 bytes held, position 2,
    // writing 5 leaves 7 bytes.
    if (data.size() < position + count)
        data.resize(position + count);
    std::memcpy(data.data() + position, buffer, count);
    position += count;
    if (numBytesWritten != nullptr)
        *numBytesWritten = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    // Any mode other than current or end counts from the start.
    const auto base = mode == kIBSeekCur   ? static_cast<int64>(position)
                      : mode == kIBSeekEnd ? static_cast<int64>(data.size())
                                           : 0;
    const auto target = base + pos;
    // A target before the start or past the end is refused and the position stays where it was.
    if (target < 0 || target > static_cast<int64>(data.size()))
        return kInvalidArgument;
    position = static_cast<size_t>(target);
    if (result != nullptr)
        *result = target;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize(int64& size)
{
    size = static_cast<int64>(data.size());
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize(int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    data.resize(static_cast<size_t>(size));
    // Shrinking pulls the position back to the new end, so later reads and writes start inside the
    // data.
    position = std::min(position, data.size());
    return kResultOk;
}

tresult PLUGIN_API ParameterQueue::queryInterface(const TUID wanted, void** object)
{
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, Vst::IParamValueQueue_iid))
    {
        *object = static_cast<Vst::IParamValueQueue*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

int32 PLUGIN_API ParameterQueue::getPointCount()
{
    return static_cast<int32>(points.size());
}

tresult PLUGIN_API ParameterQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    // An index out of range gives kResultFalse and leaves both outputs untouched.
    if (index < 0 || index >= getPointCount())
        return kResultFalse;
    sampleOffset = points[static_cast<size_t>(index)].offset;
    value = points[static_cast<size_t>(index)].value;
    return kResultTrue;
}

tresult PLUGIN_API ParameterQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // The 65th point is refused; points are kept in the order added, with no sorting by offset and
    // no merging of equal offsets.
    if (points.size() == pointCapacity)
        return kResultFalse;
    // The count before the push is the index the new point gets.
    index = getPointCount();
    points.push_back({sampleOffset, value});
    return kResultTrue;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID wanted, void** object)
{
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, Vst::IParameterChanges_iid))
    {
        *object = static_cast<Vst::IParameterChanges*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

int32 PLUGIN_API ParameterChanges::getParameterCount()
{
    return static_cast<int32>(queues.size());
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    return &queues[static_cast<size_t>(index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index)
{
    // An id already present returns its existing queue, so each parameter has at most one queue
    // per block.
    for (size_t i = 0; i < queues.size(); ++i)
        if (queues[i].getParameterId() == id)
        {
            index = static_cast<int32>(i);
            return &queues[i];
        }
    // A new id beyond 64 queues gets nullptr and leaves index untouched.
    if (queues.size() == queueCapacity)
        return nullptr;
    index = getParameterCount();
    // Adding within the reserved capacity moves nothing, so queue pointers handed out earlier in
    // the block stay valid.
    queues.emplace_back(id);
    return &queues.back();
}

} // namespace vemo::e2e

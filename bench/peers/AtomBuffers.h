#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace peers
{

// One atom port's buffer. Input ports get an empty sequence (this host sends
// no events); output ports get a chunk of free space the plug-in may fill.
// Both must be laid out anew before every run, as a host does.
class AtomBuffers
{
  public:
    static constexpr std::size_t capacityBytes = 8192;

    AtomBuffers(bool isInput, LV2_URID sequenceType, LV2_URID chunkType);

    void* data() { return storage.data(); }
    void prepare();

  private:
    // 64-bit words keep the atom header 8-byte aligned, as atoms require.
    std::vector<std::uint64_t> storage;
    bool input;
    LV2_URID sequence;
    LV2_URID chunk;
};

} // namespace peers

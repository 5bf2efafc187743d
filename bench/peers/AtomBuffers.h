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
    // The size every atom port gets at least (and the host's sequenceSize
    // option); a port that asks for more with rsz:minimumSize gets that.
    static constexpr std::size_t defaultCapacityBytes = 65536;

    AtomBuffers(bool isInput, std::size_t capacityBytes, LV2_URID sequenceType, LV2_URID chunkType);

    void* data() { return storage.data(); }
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(storage.data()); }
    std::size_t capacity() const { return storage.size() * sizeof(std::uint64_t); }
    void prepare();

  private:
    // 64-bit words keep the atom header 8-byte aligned, as atoms require.
    std::vector<std::uint64_t> storage;
    bool input;
    LV2_URID sequenceUrid;
    LV2_URID chunkUrid;
};

} // namespace peers

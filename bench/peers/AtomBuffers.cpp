#include "AtomBuffers.h"

namespace peers
{

AtomBuffers::AtomBuffers(bool isInput, LV2_URID sequenceType, LV2_URID chunkType)
    : storage(capacityBytes / sizeof(std::uint64_t), 0)
    , input(isInput)
    , sequence(sequenceType)
    , chunk(chunkType)
{
    prepare();
}

void AtomBuffers::prepare()
{
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(storage.data());
    if (input)
    {
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = sequence;
        seq->body.unit = 0;
        seq->body.pad = 0;
    }
    else
    {
        seq->atom.size = static_cast<std::uint32_t>(capacityBytes - sizeof(LV2_Atom));
        seq->atom.type = chunk;
    }
}

} // namespace peers

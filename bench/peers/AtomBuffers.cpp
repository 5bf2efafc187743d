/*
 * Sets up one atom port's buffer and rewrites its header before each run: an empty sequence for
 * inputs, a chunk of free space for outputs.
 */
#include "AtomBuffers.h"

namespace peers
{

// Capacity rounds up to whole 8-byte words, so 65537 bytes gives 8193 words, 65544 bytes.
AtomBuffers::AtomBuffers(bool isInput, std::size_t capacityBytes, LV2_URID sequenceType, LV2_URID chunkType)
    : storage((capacityBytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0)
    , input(isInput)
    , sequenceUrid(sequenceType)
    , chunkUrid(chunkType)
{
    prepare();
}

void AtomBuffers::prepare()
{
    LV2_Atom_Sequence* seq = sequence();
    if (input)
    {
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = sequenceUrid;
        seq->body.unit = 0;
        seq->body.pad = 0;
    }
    else
    {
        seq->atom.size = static_cast<std::uint32_t>(capacity() - sizeof(LV2_Atom));
        seq->atom.type = chunkUrid;
    }
}

} // namespace peers

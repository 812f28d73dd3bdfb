// wav_memory.cpp - loadSoundMemory on arbitrary bytes read as WAV.
//
// Inputs that do not start like a WAV file are made to (the loader picks its decoder by
// content), so that every input reaches the chunk walk. Chunk sizes that lie must never
// make the reader look past the block (AddressSanitizer) or allocate more than the length
// limit allows.
#include <cstring>
#include <vector>

#include "sound_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0) {
        qelfuzz::check_sound_load(data, size);
        return 0;
    }
    std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wav.insert(wav.end(), data, data + size);
    qelfuzz::check_sound_load(wav.data(), wav.size());
    return 0;
}

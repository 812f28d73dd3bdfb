// ogg_memory.cpp - loadSoundMemory on arbitrary bytes read as Ogg Vorbis.
//
// Damaged pages, streams that end early, lying granule positions and chained streams go
// through libvorbisfile reading from the block; the loader must give null or a sound of
// bounded length, read nothing past the block and leak nothing.
#include "sound_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qelfuzz::check_sound_load(data, size);
    return 0;
}

// png_file.cpp - loadImage(std::string) on arbitrary files named .png.
//
// The same properties as the memory overload with the file overload's codes, and both
// overloads must agree on the same bytes: the same result (-2 from a file where memory
// gives -9) and, when both load, the same picture.
#include "harness.h"

namespace {

// When `threw` is true, `code` keeps its initial 0, so callers look at `threw` first.
struct Outcome {
    int code = 0;
    bool threw = false;
};

// A non-null `path` selects the file overload and leaves `data` and `size` unused; otherwise the
// bytes are loaded from memory. An exception of another type is not caught and ends the run.
Outcome load(qel::video::Surface& surface, const std::string* path, const std::uint8_t* data, std::size_t size)
{
    Outcome outcome;
    try {
        outcome.code =
            path != nullptr ? surface.loadImage(*path) : surface.loadImage(data, static_cast<unsigned>(size));
    } catch (const qel::Exception& error) {
        QEL_CHECK(error.message == "Could not allocate Memory!");
        outcome.threw = true;
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qelfuzz::Declared declared = qelfuzz::png_declared(data, size);
    // The memory overload takes an unsigned length: a size of 0x100000005 would be cast to 5, and
    // the two loads would then see different inputs.
    if (declared.size == qelfuzz::Size::skip || size > 0xFFFFFFFFu)
        return 0;
    static const std::string path = qelfuzz::temp_path("input.png");
    qelfuzz::write_file(path, data, size);

    qel::video::Surface from_file, from_memory;
    qelfuzz::make_sentinel(from_file);
    qelfuzz::make_sentinel(from_memory);
    const qelfuzz::SurfaceState file_before = qelfuzz::state_of(from_file);
    const qelfuzz::SurfaceState memory_before = qelfuzz::state_of(from_memory);
    const Outcome file = load(from_file, &path, nullptr, 0);
    const Outcome memory = load(from_memory, nullptr, data, size);

    QEL_CHECK(file.threw == memory.threw);
    if (file.threw) {
        QEL_CHECK(declared.size == qelfuzz::Size::too_large);
        qelfuzz::check_unchanged(from_file, file_before);
        qelfuzz::check_unchanged(from_memory, memory_before);
        return 0;
    }
    // For example, memory -9 requires file -2, while memory -4 requires file -4.
    QEL_CHECK(file.code == (memory.code == -9 ? -2 : memory.code));
    // Both sides are booleans, so this works in both directions: without the signature only -2
    // passes, and with it -2 fails.
    QEL_CHECK((file.code == -2) == !qelfuzz::png_signature(data, size));
    if (file.code == 1) {
        QEL_CHECK(static_cast<std::uint32_t>(from_file.width) == declared.width);
        QEL_CHECK(static_cast<std::uint32_t>(from_file.height) == declared.height);
        qelfuzz::check_same(from_file, from_memory);
        // Each surface had its own sentinel buffer, so each needs its own call to free it.
        qelfuzz::check_loaded(from_file, file_before);
        qelfuzz::check_loaded(from_memory, memory_before);
    } else {
        QEL_CHECK(file.code == -2 || (file.code <= -3 && file.code >= -6));
        qelfuzz::check_unchanged(from_file, file_before);
        qelfuzz::check_unchanged(from_memory, memory_before);
    }
    return 0;
}

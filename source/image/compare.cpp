// compare.cpp - pictures compared pixel by pixel, with a difference image.
//
// Library calls: Surface::loadImage and the library's own image writer (image_internal.h),
// which tells why a file could not be written; lstat and unlink to clear an old difference
// image.
#include "qel_compare.h"

#include "image/image_internal.h"
#include "qel_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qel {
namespace compare {

namespace {

// Pixels are R, G, B, A in memory, read here through their bytes so that the comparison
// does not depend on the host's byte order.
const unsigned char* bytes_of(const std::uint32_t* pixel)
{
    return reinterpret_cast<const unsigned char*>(pixel);
}

std::string check_surface(const video::Surface& surface, const char* which)
{
    if (surface.width < 0 || surface.height < 0)
        return std::string("the ") + which + " surface has a negative size";
    if (surface.bytes_per_pixel != 4)
        return std::string("the ") + which + " surface is not 4 bytes a pixel";
    if (surface.buffer == nullptr && surface.width > 0 && surface.height > 0)
        return std::string("the ") + which + " surface has no pixels";
    return std::string();
}

bool has_image_extension(const std::string& name)
{
    return detail::format_of_name(name) != detail::Format::none;
}

// Compares and, when `difference` is given and the sizes agree, fills it.
Result scan(const video::Surface& reference, const video::Surface& actual, const Options& options,
            video::Surface* difference)
{
    Result result;
    result.reference_width = reference.width;
    result.reference_height = reference.height;
    result.width = actual.width;
    result.height = actual.height;
    result.error = check_surface(reference, "reference");
    if (result.error.empty())
        result.error = check_surface(actual, "compared");
    if (result.error.empty() && (options.tolerance < 0 || options.tolerance > 255))
        result.error = "the tolerance must be 0 to 255";
    if (result.error.empty() && !(options.max_share >= 0.0 && options.max_share <= 1.0))
        result.error = "the share of differing pixels must be 0 to 1";
    if (!result.error.empty())
        return result;
    if (reference.width != actual.width || reference.height != actual.height) {
        result.status = DIFFER;
        return result;
    }
    result.pixels = static_cast<long long>(reference.width) * reference.height;
    if (difference != nullptr)
        difference->createSurface(reference.width, reference.height, 4);
    const unsigned char* mark = bytes_of(&options.highlight);
    for (long long i = 0; i < result.pixels; ++i) {
        const unsigned char* a = bytes_of(reference.buffer + i);
        const unsigned char* b = bytes_of(actual.buffer + i);
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(a[c] - b[c]));
        result.largest = std::max(result.largest, worst);
        const bool differs = worst > options.tolerance;
        if (differs && result.differing++ == 0) {
            result.first_x = static_cast<int>(i % reference.width);
            result.first_y = static_cast<int>(i / reference.width);
        }
        if (difference != nullptr)
            difference->buffer[i] =
                differs ? QEL_RGB(mark[0], mark[1], mark[2]) : QEL_RGB(a[0] / 3, a[1] / 3, a[2] / 3);
    }
    result.status = static_cast<double>(result.differing) <= options.max_share * static_cast<double>(result.pixels)
                        ? MATCH
                        : DIFFER;
    return result;
}

// Loads `file` into `surface`; an empty string, or why not.
std::string load(video::Surface& surface, const std::string& file)
{
    int code = 0;
    try {
        code = surface.loadImage(file);
    } catch (qel::Exception& e) {
        return file + ": too large to load (" + e.message + ")";
    }
    if (code == detail::code(detail::LoadResult::loaded))
        return std::string();
    return file + ": " + image::describeLoadResult(code);
}

// Writes the difference image; an empty string, or why not. An existing file of that name
// is replaced only by a complete new one.
std::string save(const video::Surface& difference, const std::string& file)
{
    std::string reason;
    if (detail::write_image(difference, file, detail::format_of_name(file), detail::EncodeOptions(), &reason))
        return std::string();
    return file + ": the difference image could not be written (" + (reason.empty() ? "unknown reason" : reason) + ")";
}

// Removes a difference image left from an earlier run; only a regular file goes, never a
// folder, a device or a link.
void remove_old_difference(const std::string& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::unlink(file.c_str());
}

Result with_files(const video::Surface& actual, const video::Surface& reference, const Options& options,
                  const std::string& difference_file)
{
    if (difference_file.empty())
        return scan(reference, actual, options, nullptr);
    video::Surface difference;
    Result result = scan(reference, actual, options, &difference);
    if (result.status == UNREADABLE)
        return result;
    if (reference.width != actual.width || reference.height != actual.height) {
        remove_old_difference(difference_file); // one from an earlier run would tell of other pictures
        return result;
    }
    const std::string error = save(difference, difference_file);
    if (!error.empty()) {
        result.status = UNREADABLE;
        result.error = error;
    }
    return result;
}

Result failure(const std::string& error)
{
    Result result;
    result.error = error;
    return result;
}

} // namespace

Result compareSurfaces(const video::Surface& reference, const video::Surface& actual, const Options& options)
{
    return scan(reference, actual, options, nullptr);
}

video::Surface* differenceImage(const video::Surface& reference, const video::Surface& actual, const Options& options)
{
    video::Surface* difference = new video::Surface;
    try {
        const Result result = scan(reference, actual, options, difference);
        if (result.status == UNREADABLE || reference.width != actual.width || reference.height != actual.height) {
            delete difference;
            return nullptr;
        }
    } catch (...) {
        delete difference;
        throw;
    }
    return difference;
}

Result compareSurfaceToFile(const video::Surface& actual, const std::string& reference_file, const Options& options,
                            const std::string& difference_file)
{
    if (!difference_file.empty() && !has_image_extension(difference_file))
        return failure(difference_file + ": the difference image's name must contain .png or .jpg");
    video::Surface reference;
    const std::string error = load(reference, reference_file);
    if (!error.empty())
        return failure(error);
    return with_files(actual, reference, options, difference_file);
}

Result compareFiles(const std::string& reference_file, const std::string& actual_file, const Options& options,
                    const std::string& difference_file)
{
    if (!difference_file.empty() && !has_image_extension(difference_file))
        return failure(difference_file + ": the difference image's name must contain .png or .jpg");
    video::Surface reference, actual;
    std::string error = load(reference, reference_file);
    if (error.empty())
        error = load(actual, actual_file);
    if (!error.empty())
        return failure(error);
    return with_files(actual, reference, options, difference_file);
}

} // namespace compare
} // namespace qel

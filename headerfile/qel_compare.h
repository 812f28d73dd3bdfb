// qel_compare.h - comparing pictures: surfaces and PNG/JPEG files against a reference.
//
// Made for regression tests of what a program draws: save a frame, compare it with a
// reference picture kept with the program's sources, and look at the difference image
// when they part.
//
// Two pixels differ when their R, G or B bytes differ by more than `tolerance`. Alpha is
// not compared: loading an image file gives every pixel A = 255, so a surface compared
// with a file would otherwise differ wherever its own A is not 255.
// Pictures match when they have the same size and at most max_share x (width x height)
// of their pixels differ; pictures of different sizes never match.
//
// The difference image has the reference's size: pixels that differ are `highlight`, all
// others the reference's pixel dimmed to a third of each of R, G and B; A is 255.
#ifndef QEL_COMPARE_H
#define QEL_COMPARE_H

#include <cstdint>
#include <string>

#include "qel_video.h"

namespace qel {
namespace compare {

struct Options {
    int tolerance = 0;                    // 0 to 255
    double max_share = 0.0;               // 0 to 1: the share of pixels allowed to differ
    std::uint32_t highlight = 0xFFFF00FF; // QEL_RGB(255, 0, 255) on a little-endian host
};

enum Status {
    MATCH = 0,      // within tolerance
    DIFFER = 1,     // not within tolerance, or different sizes
    UNREADABLE = 2, // an input could not be read (or used), or the difference image not written
};

struct Result {
    Status status = UNREADABLE;
    std::string error; // why, when status is UNREADABLE; empty otherwise
    int reference_width = 0, reference_height = 0;
    int width = 0, height = 0;      // the other picture's size
    long long pixels = 0;           // pixels compared: width x height when the sizes agree, else 0
    long long differing = 0;        // of those, how many differ
    int largest = 0;                // largest difference of any R, G or B byte, 0 to 255
    int first_x = -1, first_y = -1; // first differing pixel in row order; -1 when none
};

// Compares `actual` with `reference`. UNREADABLE when a surface has no pixels (a null
// buffer with a size above 0), a negative size or not 4 bytes a pixel, or when the options
// are out of range (tolerance outside 0-255, max_share outside 0-1 or not a number).
Result compareSurfaces(const video::Surface& reference, const video::Surface& actual,
                       const Options& options = Options());

// A new surface holding the difference image of the two (see above), which the caller
// deletes; null when the sizes differ or compareSurfaces would report UNREADABLE.
video::Surface* differenceImage(const video::Surface& reference, const video::Surface& actual,
                                const Options& options = Options());

// Compare with the reference picture in `reference_file` (PNG or JPEG, chosen by name as
// Surface::loadImage does). When `difference_file` is not empty and the sizes agree, the
// difference image is written to it (PNG or JPEG by name) whether or not the pictures
// match; with different sizes none is written and one of that name left from an earlier
// run is removed, so an old difference image never lingers beside a new result.
// UNREADABLE, with `error` naming the file and the problem, when a file cannot be loaded,
// when `difference_file` names neither a .png nor a .jpg (checked before anything is
// loaded) or when it cannot be written.
Result compareSurfaceToFile(const video::Surface& actual, const std::string& reference_file,
                            const Options& options = Options(), const std::string& difference_file = "");
Result compareFiles(const std::string& reference_file, const std::string& actual_file,
                    const Options& options = Options(), const std::string& difference_file = "");

} // namespace compare
} // namespace qel

#endif

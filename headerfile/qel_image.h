// qel_image.h - image files: load results by name.
#ifndef QEL_IMAGE_H
#define QEL_IMAGE_H

#include <string>

namespace qel {
namespace image {

// What a result of Surface::loadImage (qel_video.h) means, in a few words without the
// file's name: "cannot be opened" for -1, "damaged PNG header" for -5 and so on; a number
// no loader gives is described as such. For messages of the form "FILE: description".
std::string describeLoadResult(int code);

} // namespace image
} // namespace qel

#endif

// imgconv - converts an image between PNG and JPEG, the formats chosen by the names.
//
//   imgconv IN OUT        e.g. imgconv photo.jpg photo.png
// A JPEG is written at libjpeg's default quality; a PNG as 8-bit RGBA.
#include <qel/qel.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

bool written(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT (each a .png or .jpg name)\n", argv[0]);
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    const std::string lower = qel::video::lowerString(out);
    if (lower.find(".png") == std::string::npos && lower.find(".jpg") == std::string::npos) {
        std::fprintf(stderr, "imgconv: %s: the name ends in neither .png nor .jpg\n", out.c_str());
        return 2;
    }

    qel::video::Surface image;
    int code = 0;
    try {
        code = image.loadImage(in);
    } catch (qel::Exception& error) {
        std::fprintf(stderr, "imgconv: %s: %s\n", in.c_str(), error.message.c_str());
        return 1;
    }
    if (code != 1) {
        std::fprintf(stderr, "imgconv: %s: %s (%d)\n", in.c_str(), qel::image::describeLoadResult(code).c_str(), code);
        return 1;
    }

    // saveImage reports a file it cannot make by nothing at all; look at the result.
    std::remove(out.c_str());
    image.saveImage(out);
    if (!written(out)) {
        std::fprintf(stderr, "imgconv: could not write %s\n", out.c_str());
        return 1;
    }
    std::printf("imgconv: %s -> %s, %d x %d\n", in.c_str(), out.c_str(), image.width, image.height);
    return 0;
}

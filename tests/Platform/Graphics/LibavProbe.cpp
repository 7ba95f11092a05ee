// Reports what a process of the platform library alone sees of FFmpeg: whether it is mapped before
// and after a GIF (decoded through libavcodec) is turned into an image, and the loader's error.
// LibavLibrariesTest runs it, so FFmpeg is not already in the process as it is in a test program.
#include <cstdio>
#include <string>

#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/ImageSource.h"
#include "Platform/Graphics/LibavLibraries.h"
#include "tests/support/basics/MappedLibrary.h"

namespace {

// The smallest GIF: one pixel.
const unsigned char kGif[] = {'G',  'I', 'F', '8', '9', 'a',  1, 0, 1, 0,   0x80, 0, 0,   0xff, 0xff,
                              0xff, 0,   0,   0,   '!', 0xf9, 4, 1, 0, 0,   0,    0, ',', 0,    0,
                              0,    0,   1,   0,   1,   0,    0, 2, 2, 'D', 1,    0, ';'};

}  // namespace

int main() {
    std::printf("before: avformat %d avcodec %d loaded %d\n", testsupport::IsMapped("libavformat"),
                testsupport::IsMapped("libavcodec"), plat::LibavLibraries::Loaded());
    plat::Ref<plat::ImageSource> source = plat::ImageSource::CreateWithData(kGif, sizeof kGif, "dot.gif");
    plat::Ref<plat::BitmapImage> image = source ? source->CreateImage() : nullptr;
    if (image)
        std::printf("image: %dx%d\n", int(image->Width()), int(image->Height()));
    else
        std::printf("image: none\n");
    std::string error;
    const bool loaded = plat::LibavLibraries::Load(&error);
    std::printf("after: avformat %d avcodec %d loaded %d error [%s]\n", testsupport::IsMapped("libavformat"),
                testsupport::IsMapped("libavcodec"), loaded, error.c_str());
    return 0;
}

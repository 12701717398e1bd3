// The digest that follows an image as it fills: whichever threads hash which pieces, and however the image
// arrives, the result is the SHA-1 of the image with its digest field zeroed.
#include "DigestFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "DigestHex.h"

namespace datrix {
namespace {

std::vector<uint8_t> Image(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = uint8_t(i * 131 + (i >> 9));
    return image;
}

std::string Expected(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> zeroed = image;
    std::memset(zeroed.data() + hdr::digest, 0, kDigestBytes);
    Sha1 sha;
    sha.Update(zeroed.data(), zeroed.size());
    return Hex(sha.Final());
}

TEST(DigestFollower, GivesTheImagesDigestHoweverItsBytesArrive) {
    struct Case {
        const char* what;
        size_t size;
        size_t stretch;  // bytes made ready at a time
        int pauseEvery;  // the filler sleeps after this many stretches, letting the digest's thread catch up
    };
    const Case cases[] = {
        {"small image, hashed when finished", 200 << 10, 64 << 10, 0},
        {"large image at once", 3 << 20, 3 << 20, 0},
        {"large image in uneven stretches", (3 << 20) + 77, 100'003, 0},
        {"large image in stretches below a piece", (2 << 20) + 5, 4099, 0},
        {"large image arriving slowly", (2 << 20) + 9, 256 << 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = Image(c.size);
        // Often enough for the threads to meet at different points.
        for (int round = 0; round < 4; ++round) {
            DigestFollower digest(image.data(), image.size());
            int stretches = 0;
            for (size_t got = 0; got < image.size();) {
                got = std::min(image.size(), got + c.stretch);
                digest.Ready(got);
                if (c.pauseEvery && ++stretches % c.pauseEvery == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            digest.Complete(image.size());
            EXPECT_EQ(Hex(digest.Finish().Final()), Expected(image));
        }
    }
}

TEST(DigestFollower, EndsWhetherOrNotItsResultIsAskedFor) {
    const std::vector<uint8_t> image = Image(4 << 20);
    for (size_t ready : {size_t(0), size_t(1) << 20, image.size() - 1, image.size()}) {
        DigestFollower digest(image.data(), image.size());
        digest.Ready(ready);
        if (ready == image.size()) digest.Complete(ready);
        // Destroyed here: an unfinished image does not wait for bytes that never come.
    }
}

}  // namespace
}  // namespace datrix

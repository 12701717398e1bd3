#include "WindowConvolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vrn32 {
namespace {

// Every output count around the widths the loops step by (64, 16, 8 and single points), short and wide
// windows, with and without a divisor: both loops agree with a sum in double within float rounding.
TEST(WindowConvolution, WideAndPortableLoopsMatchADoubleSum) {
    for (int width : {1, 5, 25, 101}) {
        std::vector<float> kernel(width);
        for (int t = 0; t < width; ++t) kernel[t] = std::sin(0.7f * t + 0.3f) / width;
        for (int count : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 71, 200}) {
            std::vector<float> in(count + width - 1);
            for (size_t i = 0; i < in.size(); ++i) in[i] = 100.0f * std::cos(0.05f * i) + float(i % 5);
            for (float divisor : {0.0f, 0.25f}) {
                std::vector<float> wide(count + 1, -7.0f), portable(count + 1, -7.0f);
                ConvolveWindow(kernel.data(), width, in.data(), wide.data(), count, divisor);
                ConvolveWindowPortable(kernel.data(), width, in.data(), portable.data(), count, divisor);
                for (int i = 0; i < count; ++i) {
                    double sum = 0, scale = 0;
                    for (int t = 0; t < width; ++t) {
                        sum += double(kernel[t]) * in[i + t];
                        scale += std::fabs(double(kernel[t]) * in[i + t]);
                    }
                    if (divisor != 0.0f) sum /= divisor, scale /= divisor;
                    const double tolerance = 1e-6 * (scale + 1.0);
                    EXPECT_NEAR(wide[i], sum, tolerance) << width << " " << count << " " << i;
                    EXPECT_NEAR(portable[i], sum, tolerance) << width << " " << count << " " << i;
                }
                // Nothing past the last output.
                EXPECT_EQ(wide[count], -7.0f);
                EXPECT_EQ(portable[count], -7.0f);
            }
        }
    }
}

}  // namespace
}  // namespace vrn32

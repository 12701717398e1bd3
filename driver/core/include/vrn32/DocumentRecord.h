#pragma once
// One open graph-page document: up to four traces of x and y arrays. The page layout members (frames, axes,
// legends, data fields, objects) join this record with the document file.
#include <array>
#include <cstdint>
#include <memory>

namespace vrn32 {

constexpr int kTracesPerDocument = 4;

struct TraceData {
    std::unique_ptr<float[]> x;
    std::unique_ptr<float[]> y;
    int32_t Points = 0;
};

struct DocumentRecord {
    int32_t PageType = 1;
    int32_t HighestTrace = kTracesPerDocument - 1;
    std::array<TraceData, kTracesPerDocument> Traces;

    int32_t XUnits = 0;
    int32_t YUnits = 0;
    int32_t XFuncIndx = -1;
    int32_t YFuncIndx = -1;
    float BaseCm1 = 0.0f;
    float BaseYDb = 0.0f;

    // Cleared when the traces are reset.
    int32_t Modified = 0;
    int32_t ModifiedFollow = 0;
};

}  // namespace vrn32

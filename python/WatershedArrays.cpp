#include "WatershedArrays.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ArrayImage.h"
#include "StandardParams.h"
#include "watershed/Watershed.h"

WatershedArrays WatershedOfArray(const py::handle& object) {
    const RgbImage input = ImageFromArray(object);
    const size_t pixels = input.rgb.size() / 3;
    WatershedArrays out;
    out.image = NewRgbArray(input.width, input.height);
    out.labels = NewLabelArray(input.width, input.height);
    uint8_t* image = out.image.mutable_data();
    uint32_t* labels = out.labels.mutable_data();
    int basins = -1;
    {
        py::gil_scoped_release released;
        const SegImage view = input.View();
        const WatershedParams params = StandardWatershedParams();
        std::vector<int32_t> basinOf(pixels);
        WatershedResult result{nullptr, basinOf.data(), 0};
        basins = RunWatershed(&view, &params, &result);
        if (basins >= 0) {
            std::memcpy(image, result.image, input.rgb.size());
            for (size_t p = 0; p < pixels; ++p) labels[p] = static_cast<uint32_t>(basinOf[p]);
        }
        std::free(result.image);
    }
    if (basins < 0) RaiseMemoryError(EngineFailureMessage(input));
    out.basinCount = basins;
    return out;
}

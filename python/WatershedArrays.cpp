#include "WatershedArrays.h"

#include "ArrayImage.h"
#include "ConsoleLines.h"
#include "OwnedSegmentation.h"
#include "StandardParams.h"

WatershedArrays WatershedOfArray(const py::handle& object) {
    const RgbImage input = ImageFromArray(object);
    WatershedArrays out;
    out.image = NewRgbArray(input.width, input.height);
    out.labels = NewLabelArray(input.width, input.height);
    uint8_t* image = out.image.mutable_data();
    // Basin numbers are positive: the engine's int32 labels are the array's uint32 values.
    auto* labels = reinterpret_cast<int32_t*>(out.labels.mutable_data());
    int basins = -1;
    {
        py::gil_scoped_release released;
        const ScopedConsoleSink dropped(nullptr, nullptr);
        const SegImage view = input.View();
        const WatershedParams params = StandardWatershedParams();
        basins = WatershedIntoBuffers(&view, &params, image, labels);
    }
    if (basins < 0) RaiseMemoryError(EngineFailureMessage(input));
    out.basinCount = basins;
    return out;
}

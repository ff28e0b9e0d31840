#include "WatershedArrays.h"

#include "ArrayImage.h"
#include "ConsoleLines.h"
#include "OwnedSegmentation.h"
#include "StandardParams.h"

py::tuple WatershedOfArray(const py::handle& object) {
    // The watershed only reads its input: a packed RGB array is segmented where it lies.
    const ArrayInput input = LendOrCopyArray(object, SegmentationMethod::Watershed);
    py::array_t<uint8_t> imageArray = NewRgbArray(input.image.width, input.image.height);
    py::array_t<uint32_t> labelArray = NewLabelArray(input.image.width, input.image.height);
    uint8_t* image = imageArray.mutable_data();
    // Basin numbers are positive: the engine's int32 labels are the array's uint32 values.
    auto* labels = reinterpret_cast<int32_t*>(labelArray.mutable_data());
    int basins = -1;
    {
        py::gil_scoped_release released;
        const ScopedConsoleSink dropped(nullptr, nullptr);
        const SegImage view = input.View();
        const WatershedParams params = StandardWatershedParams();
        basins = WatershedIntoBuffers(&view, &params, image, labels);
    }
    if (basins < 0) RaiseMemoryError(EngineFailureMessage(input.image));
    return py::make_tuple(imageArray, labelArray, basins);
}

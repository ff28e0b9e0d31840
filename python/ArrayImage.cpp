#include "ArrayImage.h"

#include <cstring>

#include "ImageSize.h"

std::string RgbImage::SizeText() const {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

namespace {

std::string ShapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d)
        text += (d ? ", " : "") + std::to_string(array.shape(d));
    return text + (array.ndim() == 1 ? ",)" : ")");
}

template <int Channels>
void CopyPixels(const py::array& array, RgbImage* image) {
    const auto* base = static_cast<const uint8_t*>(array.data());
    const py::ssize_t rowStride = array.strides(0);
    const py::ssize_t columnStride = array.strides(1);
    const py::ssize_t channelStride = array.ndim() == 3 ? array.strides(2) : 0;
    uint8_t* out = image->rgb.data();
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x, out += 3) {
            const uint8_t* pixel = base + y * rowStride + x * columnStride;
            if (Channels == 1) {
                out[0] = out[1] = out[2] = pixel[0];
            } else {
                out[0] = pixel[0];
                out[1] = pixel[channelStride];
                out[2] = pixel[2 * channelStride];
            }
        }
    }
}

}  // namespace

RgbImage ImageFromArray(const py::handle& object) {
    const py::array array = py::array::ensure(object);
    if (!array) throw py::value_error("the image must be a NumPy array of uint8");
    if (!array.dtype().is(py::dtype::of<uint8_t>()))
        throw py::value_error("the image must be uint8, not " +
                              py::str(array.dtype()).cast<std::string>());
    const py::ssize_t channels = array.ndim() == 3 ? array.shape(2) : 1;
    const bool shapeOk = array.ndim() == 2 || (array.ndim() == 3 && (channels == 1 ||
                                                                      channels == 3 ||
                                                                      channels == 4));
    if (!shapeOk)
        throw py::value_error("the image must be H x W (grey) or H x W x C with 1, 3 or 4 "
                              "channels, not of shape " + ShapeText(array));
    const int64_t height = array.shape(0);
    const int64_t width = array.shape(1);
    // Before any copy: a broadcast array may claim far more pixels than memory holds.
    const std::string tooLarge = CheckPixelLimit(width, height);
    if (!tooLarge.empty()) throw py::value_error("the image " + tooLarge);

    RgbImage image;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    const bool packedRgb = channels == 3 && (array.flags() & py::array::c_style);
    if (packedRgb)
        std::memcpy(image.rgb.data(), array.data(), image.rgb.size());
    else if (channels == 1)
        CopyPixels<1>(array, &image);
    else
        CopyPixels<3>(array, &image);
    return image;
}

int32_t CheckedThreshold(int threshold) {
    if (threshold < 0 || threshold > 255)
        throw py::value_error("threshold must be an integer from 0 to 255, not " +
                              std::to_string(threshold));
    return threshold;
}

py::array_t<uint8_t> NewRgbArray(int32_t width, int32_t height) {
    return py::array_t<uint8_t>({static_cast<py::ssize_t>(height),
                                 static_cast<py::ssize_t>(width), py::ssize_t{3}});
}

py::array_t<uint32_t> NewLabelArray(int32_t width, int32_t height) {
    return py::array_t<uint32_t>(
        {static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
}

void RaiseMemoryError(const std::string& message) {
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

std::string EngineFailureMessage(const RgbImage& image) {
    return "the segmentation failed: the engine could not allocate its buffers for " +
           image.SizeText();
}

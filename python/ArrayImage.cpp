/*
 * Turns a NumPy array into the RGB view the engine reads, and makes the arrays that carry results
 * back to Python. An input passes the shape, size and memory checks first, then the dtype check,
 * and only then is it lent or copied, so a refused array costs no pixel work. A packed RGB array
 * can be lent, while other layouts are rewritten as three bytes a pixel. Pixel memory made here
 * comes from AllocateLargeUnfilled and has to go back through ReleaseLarge, whether a unique_ptr
 * or a Python capsule owns it.
 */
#include "ArrayImage.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "ImageSize.h"
#include "LargeAlloc.h"

// Replaces the block without keeping its contents. The new block is allocated before reset frees
// the old one, so both exist for a moment. On failure the object is left empty, with size 0,
// before the throw.
void ImageBytes::Resize(size_t bytes) {
    data_.reset(static_cast<uint8_t*>(AllocateLargeUnfilled(bytes, 1)));
    size_ = data_ ? bytes : 0;
    if (!data_) throw std::bad_alloc();
}

void ImageBytes::Free::operator()(uint8_t* p) const { ReleaseLarge(p); }

std::string RgbImage::ShapeText() const {
    return "(" + std::to_string(height) + ", " + std::to_string(width) + ")";
}

namespace {

// Written as Python prints a tuple: one dimension gives "(5,)" and none gives "()".
std::string ShapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d)
        text += (d ? ", " : "") + std::to_string(array.shape(d));
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// Strides are in bytes and may be negative or leave gaps, hence the signed arithmetic. Channels is
// 3 for four-channel input too: in a packed array 10 wide with strides 40, 4 and 1, pixel y=2, x=1
// starts at byte 84, bytes 84 to 86 are copied and the alpha at 87 is skipped.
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

// Nothing is converted: a list of lists is refused here. The returned array holds its own
// reference to the caller's object.
py::array ArrayOf(const py::handle& object) {
    if (!py::isinstance<py::array>(object))
        throw py::type_error("the image must be a NumPy array, not " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    return py::reinterpret_borrow<py::array>(object);
}

}  // namespace

void CheckImageArray(const py::handle& object, SegmentationMethod method) {
    const py::array array = ArrayOf(object);
    const py::ssize_t channels = array.ndim() == 3 ? array.shape(2) : 1;
    // channels is also 1 for arrays of one or four dimensions, so the dimension count has to be
    // tested as well.
    const bool shapeOk = array.ndim() == 2 ||
                         (array.ndim() == 3 && (channels == 1 || channels == 3 || channels == 4));
    if (!shapeOk)
        throw py::value_error(
            "the image must be H x W (grey) or H x W x C with 1, 3 or 4 "
            "channels, not of shape " +
            ShapeText(array));
    const int64_t height = array.shape(0);
    const int64_t width = array.shape(1);
    if (height <= 0 || width <= 0)
        throw py::value_error("the image of shape " + ShapeText(array) + " has no pixels");
    // A broadcast array may claim far more pixels than memory holds: no copy before these.
    if (!CheckPixelLimit(width, height).empty())
        throw py::value_error(
            "the image of shape " + ShapeText(array) + " has " + std::to_string(width * height) +
            " pixels, more than the engine can count (" + std::to_string(kMaxImagePixels) + ")");
    const std::string shortfall = MemoryShortfall(method, width, height);
    if (!shortfall.empty())
        RaiseMemoryError("not enough memory to segment the image of shape " + ShapeText(array) +
                         ": " + shortfall);
}

namespace {

// CheckImageArray, then a uint8 array or TypeError.
py::array CheckedUint8Array(const py::handle& object, SegmentationMethod method) {
    CheckImageArray(object, method);
    const py::array array = ArrayOf(object);
    // Equality, not identity: an array that went through pickle has its own dtype object.
    const py::dtype dtype = array.dtype();
    // The kind matters as well as the size: bool and int8 are also one byte wide but have kinds
    // 'b' and 'i'.
    if (dtype.kind() != 'u' || dtype.itemsize() != 1)
        throw py::type_error("the image must be uint8, not " +
                             std::string(py::str(py::object(dtype))));
    return array;
}

// The contiguity flag rules out gaps and reordered axes, so the pixels can be taken as one block.
// A view of every second column fails it and goes through CopyPixels.
bool IsPackedRgb(const py::array& array) {
    return array.ndim() == 3 && array.shape(2) == 3 && (array.flags() & py::array::c_style);
}

// The RGB copy of a checked uint8 array.
RgbImage CopyOf(const py::array& array) {
    const py::ssize_t channels = array.ndim() == 3 ? array.shape(2) : 1;
    const int64_t height = array.shape(0);
    const int64_t width = array.shape(1);

    RgbImage image;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    // Multiplied as size_t, since the bytes can pass 32-bit int range when the pixels do not:
    // 30000 x 30000 pixels need 2,700,000,000.
    image.rgb.Resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (IsPackedRgb(array))
        std::memcpy(image.rgb.data(), array.data(), image.rgb.size());
    else if (channels == 1)
        CopyPixels<1>(array, &image);
    else
        CopyPixels<3>(array, &image);
    return image;
}

}  // namespace

RgbImage ImageFromArray(const py::handle& object, SegmentationMethod method) {
    return CopyOf(CheckedUint8Array(object, method));
}

ArrayInput LendOrCopyArray(const py::handle& object, SegmentationMethod method) {
    ArrayInput input;
    input.array = CheckedUint8Array(object, method);
    if (!IsPackedRgb(input.array)) {
        // The filled copy is what makes View() choose it over the array.
        input.image = CopyOf(input.array);
        return input;
    }
    // Only the size is set; rgb stays empty, which tells View() that the array is lent.
    input.image.width = static_cast<int32_t>(input.array.shape(1));
    input.image.height = static_cast<int32_t>(input.array.shape(0));
    return input;
}

// An empty rgb can stand for "lent" because arrays without pixels were refused earlier, so a copy
// is never empty. The lent pointer is the array's own data, so this input must outlive the use of
// the view.
SegImage ArrayInput::View() const {
    if (!image.rgb.empty()) return image.View();
    return SegImage{static_cast<const uint8_t*>(array.data()), 3, image.width, image.height,
                    image.width * image.height};
}

int32_t CheckedThreshold(int threshold) {
    if (threshold < 0 || threshold > 255)
        throw py::value_error("threshold must be an integer from 0 to 255, not " +
                              std::to_string(threshold));
    return threshold;
}

namespace {

// An array over the engine's large-array allocation, so that its memory, once the array is
// collected, serves the next run's arrays instead of being written anew.
template <typename T>
py::array_t<T> NewEngineArray(std::initializer_list<py::ssize_t> shape) {
    // Counted in elements; the element size is passed separately. The memory is not filled, so the
    // caller has to write every element before Python sees the array.
    size_t count = 1;
    for (const py::ssize_t extent : shape) count *= static_cast<size_t>(extent);
    void* data = AllocateLargeUnfilled(count, sizeof(T));
    if (data == nullptr) throw std::bad_alloc();
    // Until the capsule exists nothing owns data, so a failure to create it has to release the
    // block here.
    py::capsule owner;
    try {
        owner = py::capsule(data, [](void* p) { ReleaseLarge(p); });
    } catch (...) {
        ReleaseLarge(data);
        throw;
    }
    // Given an owner, the array uses data in place and keeps a reference to the capsule, whose
    // destructor frees the block once the last view is gone. If this constructor throws, the local
    // owner frees it.
    return py::array_t<T>(std::vector<py::ssize_t>(shape), static_cast<T*>(data), owner);
}

}  // namespace

py::array_t<uint8_t> NewRgbArray(int32_t width, int32_t height) {
    return NewEngineArray<uint8_t>(
        {static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{3}});
}

py::array_t<uint32_t> NewLabelArray(int32_t width, int32_t height) {
    return NewEngineArray<uint32_t>(
        {static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
}

// The Python error must be set first, because error_already_set picks up the pending one when
// constructed.
void RaiseMemoryError(const std::string& message) {
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

// Reads only the image's size, so it also works for a lent input whose image has no pixels.
std::string EngineFailureMessage(const RgbImage& image) {
    return "the segmentation failed: the engine could not allocate its buffers for the "
           "image of shape " +
           image.ShapeText();
}

// Zoom steps and the integer mapping between screen and image pixels.
#include "ViewZoom.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

// The steps the zoom keys and the wheel go through, smallest first.
const ViewZoom kSteps[] = {{1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {1, 1},
                           {2, 1}, {3, 1}, {4, 1}, {6, 1}, {8, 1}};
constexpr int kStepCount = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);

}  // namespace

ViewZoom::ViewZoom(int64_t numerator, int64_t denominator)
    : m_num(std::max<int64_t>(numerator, 1)), m_den(std::max<int64_t>(denominator, 1)) {
    const int64_t divisor = std::gcd(m_num, m_den);
    m_num /= divisor;
    m_den /= divisor;
}

ViewZoom ViewZoom::Fit(int imageWidth, int imageHeight, int areaWidth, int areaHeight) {
    if (imageWidth <= 0 || imageHeight <= 0) return ViewZoom();
    const int64_t across = std::max(areaWidth, 1);
    const int64_t down = std::max(areaHeight, 1);
    // The smaller of across / imageWidth and down / imageHeight, exactly: the limiting side
    // then fills the area to the pixel.
    ViewZoom fit = across * imageHeight <= down * imageWidth ? ViewZoom(across, imageWidth)
                                                             : ViewZoom(down, imageHeight);
    if (ViewZoom(kMaxZoom, 1) < fit) fit = ViewZoom(kMaxZoom, 1);
    return fit;
}

ViewZoom ViewZoom::Stepped(int steps) const {
    int target;
    if (steps > 0) {
        int above = 0;  // the first step above this scale
        while (above < kStepCount && !(*this < kSteps[above])) ++above;
        target = above + steps - 1;
    } else if (steps < 0) {
        int below = kStepCount - 1;  // the last step below this scale
        while (below >= 0 && !(kSteps[below] < *this)) --below;
        target = below + steps + 1;
    } else {
        return *this;
    }
    const ViewZoom stepped = kSteps[std::clamp(target, 0, kStepCount - 1)];
    // A fitted scale beyond the ends stays where it is rather than jump the wrong way.
    if ((steps > 0 && stepped < *this) || (steps < 0 && *this < stepped)) return *this;
    return stepped;
}

int ViewZoom::ScreenLength(int imageLength) const {
    if (imageLength <= 0) return 0;
    return static_cast<int>(std::max<int64_t>(imageLength * m_num / m_den, 1));
}

int ViewZoom::ImageCoordinate(int screen, int imageLength) const {
    // floor((screen + 1/2) / scale), in integers.
    const int64_t image = (2 * int64_t{screen} + 1) * m_den / (2 * m_num);
    return static_cast<int>(std::clamp<int64_t>(image, 0, std::max(imageLength - 1, 0)));
}

double ViewZoom::ScreenPosition(double image) const {
    return image * static_cast<double>(m_num) / static_cast<double>(m_den);
}

double ViewZoom::ImagePosition(double screen) const {
    return screen * static_cast<double>(m_den) / static_cast<double>(m_num);
}

std::string ViewZoom::Text() const {
    char text[48];
    if (m_den == 1)
        std::snprintf(text, sizeof text, "zoom: %lldx", static_cast<long long>(m_num));
    else if (m_num == 1 && m_den <= kMaxZoom)
        std::snprintf(text, sizeof text, "zoom: 1/%lldx", static_cast<long long>(m_den));
    else
        std::snprintf(text, sizeof text, "zoom: %.1f%%",
                      100.0 * static_cast<double>(m_num) / static_cast<double>(m_den));
    return text;
}

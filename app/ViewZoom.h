// The canvas's display scale as an exact fraction: whole steps up to 8, fractions down to 1/8,
// and whatever scale fits an image in the window. Screen and image coordinates convert in
// integers, so every screen pixel shows one image pixel's exact colour at any scale.
#pragma once

#include <cstdint>
#include <string>

class ViewZoom {
public:
    ViewZoom() = default;
    // numerator / denominator, both at least 1; kept in lowest terms.
    ViewZoom(int64_t numerator, int64_t denominator);

    // The largest scale, at most kMaxZoom, at which an image of this size fits the area.
    static ViewZoom Fit(int imageWidth, int imageHeight, int areaWidth, int areaHeight);
    // The step this many steps above (or below, when negative) this scale, stopping at the
    // ends; a scale between steps goes to the next step on that side.
    ViewZoom Stepped(int steps) const;

    // Screen length of an image length; at least 1 for a non-empty image.
    int ScreenLength(int imageLength) const;
    // The image coordinate a screen coordinate shows: below 1, the pixel under the screen
    // pixel's centre (the view subsamples); clamped to the image.
    int ImageCoordinate(int screen, int imageLength) const;
    // Where an image position (in image pixels, fractional) lies on the unscrolled screen.
    double ScreenPosition(double image) const;
    double ImagePosition(double screen) const;

    // "zoom: 3x", "zoom: 1/4x", or the percentage for a fitted scale between steps.
    std::string Text() const;

    int64_t Numerator() const { return m_num; }
    int64_t Denominator() const { return m_den; }
    bool operator==(const ViewZoom& other) const {
        return m_num == other.m_num && m_den == other.m_den;
    }
    bool operator!=(const ViewZoom& other) const { return !(*this == other); }
    bool operator<(const ViewZoom& other) const {
        return m_num * other.m_den < other.m_num * m_den;
    }

private:
    int64_t m_num = 1;
    int64_t m_den = 1;
};

inline constexpr int kMaxZoom = 8;

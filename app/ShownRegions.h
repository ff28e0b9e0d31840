// The regions of the segmentation on display: its label map, numbered as the tool's --labels
// numbers the same level or cut, and each region's pixel count. Made when first asked for,
// since a slider that moves across levels would otherwise number every level it passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineRecords.h"
#include "pyramid/PyramidRecords.h"

// Which image the canvas shows.
struct ShownSelection {
    enum Kind { Opened, Watershed, Level, Scale };
    Kind kind = Opened;
    int level = 0;       // Level: the pyramid level
    float scale = 0.0f;  // Scale: the cut's scale (the retained pyramid's last cut)

    bool HasRegions() const { return kind != Opened; }
};

class ShownRegions {
public:
    void Clear();
    // Numbers the regions of what is shown from the run's records; false when nothing
    // segmented is shown or memory ran out. The pyramid record is the canvas's own copy,
    // which never shows a cut; a cut is read from the engine's retained pyramid.
    bool Make(const ShownSelection& shown, const WatershedResult& watershed, Pyramid* pyramid,
              const LevelOutputs& outputs, size_t pixels);
    bool Ready() const { return m_ready; }

    const std::vector<uint32_t>& Labels() const { return m_labels; }
    uint32_t Count() const { return m_count; }
    // Pixels of region 1..Count().
    uint64_t Pixels(uint32_t label) const { return label < m_pixels.size() ? m_pixels[label] : 0; }
    // The pyramid level each region comes from, by label (entry 0 unused); empty for the
    // watershed alone.
    const std::vector<int32_t>& Levels() const { return m_levels; }

private:
    bool m_ready = false;
    uint32_t m_count = 0;
    std::vector<uint32_t> m_labels;
    std::vector<uint64_t> m_pixels;  // by label; entry 0 unused
    std::vector<int32_t> m_levels;
};

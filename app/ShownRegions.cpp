// Label maps of the shown watershed, level or cut, from the same engine calls the tool uses.
#include "ShownRegions.h"

#include <new>

#include "LabelMaps.h"
#include "OwnedSegmentation.h"
#include "RegionTable.h"
#include "Segmentation.h"

// Builds, for the selection on display, a label for each pixel, the number of regions, each
// region's size and the level it comes from. Make first empties the old set, takes labels from the
// basins, a level or the retained cut, then tallies sizes from them. Once a set is ready, Make
// returns it without looking at its arguments, so Clear has to be called whenever the selection
// changes.
void ShownRegions::Clear() {
    m_ready = false;
    m_count = 0;
    m_labels.clear();
    m_labels.shrink_to_fit();
    m_pixels.clear();
    m_levels.clear();
}

bool ShownRegions::Make(const ShownSelection& shown, const WatershedResult& watershed,
                        Pyramid* pyramid, const LevelOutputs& outputs, size_t pixels) {
    if (m_ready) return true;
    Clear();
    try {
        int count = -1;
        switch (shown.kind) {
            case ShownSelection::Opened: return false;
            case ShownSelection::Watershed:
                if (!WatershedRetained() || watershed.labels == nullptr) return false;
                m_labels = LabelsFromBasins(watershed.labels, pixels);
                count = watershed.basinCount;
                break;
            case ShownSelection::Level:
                if (!PyramidRetained()) return false;
                m_labels.resize(pixels);
                count = OwnedLevelLabels(pyramid, &outputs, shown.level, m_labels.data());
                break;
            case ShownSelection::Scale: {
                m_labels.resize(pixels);
                // The cut's regions come from many levels; a first pass counts them.
                const int top = outputs.levelCount - 1;
                count = SelectedLabels(top, m_labels.data());
                if (count < 0) break;
                // One entry more than the count, so that a label can serve as the index directly.
                m_levels.assign(static_cast<size_t>(count) + 1, kNoLevel);
                count = SelectedLabelLevels(top, m_labels.data(), m_levels.data(), m_levels.size());
                break;
            }
        }
        // Covers both a negative count from the engine and the initial -1; the half-filled arrays
        // are dropped.
        if (count < 0) {
            Clear();
            return false;
        }
        m_count = static_cast<uint32_t>(count);
        if (shown.kind == ShownSelection::Level) m_levels.assign(m_count + size_t{1}, shown.level);
        m_pixels.assign(m_count + size_t{1}, 0);
        // Labels 1, 1, 2 with two regions give sizes {0, 2, 1}; a label beyond the count is
        // skipped rather than written past the end.
        for (uint32_t label : m_labels)
            if (label < m_pixels.size()) ++m_pixels[label];
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    m_ready = true;
    return true;
}

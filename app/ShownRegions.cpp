// Label maps of the shown watershed, level or cut, from the same engine calls the tool uses.
#include "ShownRegions.h"

#include <new>

#include "LabelMaps.h"
#include "OwnedSegmentation.h"
#include "Segmentation.h"

void ShownRegions::Clear() {
    m_ready = false;
    m_count = 0;
    m_labels.clear();
    m_labels.shrink_to_fit();
    m_pixels.clear();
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
            case ShownSelection::Scale:
                m_labels.resize(pixels);
                count = SelectedLabels(outputs.levelCount - 1, m_labels.data());
                break;
        }
        if (count < 0) {
            Clear();
            return false;
        }
        m_count = static_cast<uint32_t>(count);
        m_pixels.assign(m_count + size_t{1}, 0);
        for (uint32_t label : m_labels)
            if (label < m_pixels.size()) ++m_pixels[label];
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    m_ready = true;
    return true;
}

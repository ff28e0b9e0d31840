// The canvas's exports: the label map and region table of what is shown and every level,
// through the same writers the tool uses, so the files are the tool's byte for byte.
#include "LabelMaps.h"
#include "LevelImages.h"
#include "MyCanvas.h"
#include "OwnedSegmentation.h"
#include "RegionTable.h"
#include "Segmentation.h"

namespace {
constexpr char kNothingSegmented[] = "no segmentation is shown";
}

std::string MyCanvas::ExportLabelMap(const std::string& path) {
    const ShownRegions* regions = GetShownRegions();
    if (!regions) return kNothingSegmented;
    return WriteLabelMap(path, regions->Labels(), m_width, m_height, regions->Count());
}

std::string MyCanvas::ExportRegionTable(const std::string& path) {
    const ShownRegions* regions = GetShownRegions();
    if (!regions) return kNothingSegmented;
    std::vector<RegionRow> rows;
    if (!BuildRegionTable(regions->Labels().data(), regions->Count(), m_original, m_display,
                          m_width, m_height, regions->Levels(), &rows))
        return "the regions do not match their count";
    return WriteRegionTable(path, rows);
}

std::string MyCanvas::ExportLevels(const std::string& folder) {
    if (!m_display || !PyramidRetained() || m_levelOutputs.levelCount <= 0)
        return "no pyramid has been built";
    // Each level as itself, also the last one that a scale cut may show: the canvas's copy
    // of the pyramid record never shows a cut. The shown image is in the display buffer, so
    // the shared render buffers may change.
    const auto render = [&](int k) -> const uint8_t* {
        if (RenderOwnedLevel(&m_pyramid, &m_levelOutputs, k) < 0) return nullptr;
        return m_levelOutputs.images[k];
    };
    return WriteLevelFolder(folder, m_levelOutputs.levelCount, m_width, m_height, render);
}

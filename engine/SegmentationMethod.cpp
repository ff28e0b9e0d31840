/*
 * Converts segmentation methods to names and back, parsing by comparison with the printed names so
 * both directions agree.
 */
#include "SegmentationMethod.h"

const char* SegmentationMethodName(SegmentationMethod method) {
    switch (method) {
        case SegmentationMethod::Watershed: return "watershed";
        case SegmentationMethod::Pyramid: return "pyramid";
        case SegmentationMethod::WatershedPyramid: return "watershed-pyramid";
    }
    return "?";
}

bool ParseSegmentationMethod(const std::string& name, SegmentationMethod* method) {
    // A method left out of this list would print but never parse.
    for (SegmentationMethod m : {SegmentationMethod::Watershed, SegmentationMethod::Pyramid,
                                 SegmentationMethod::WatershedPyramid}) {
        if (name == SegmentationMethodName(m)) {
            *method = m;
            return true;
        }
    }
    // On failure *method keeps its earlier value.
    return false;
}

bool IsPyramidMethod(SegmentationMethod method) { return method != SegmentationMethod::Watershed; }

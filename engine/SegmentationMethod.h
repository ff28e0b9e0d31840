// The three segmentations every face offers, and the names scripts and file names use for
// them.
#pragma once

#include <string>

enum class SegmentationMethod { Watershed, Pyramid, WatershedPyramid };

// "watershed", "pyramid" or "watershed-pyramid", as typed on the command line.
const char* SegmentationMethodName(SegmentationMethod method);

// The method of that name; false when there is none.
bool ParseSegmentationMethod(const std::string& name, SegmentationMethod* method);

// Whether the run builds a pyramid, so that levels and scale cuts exist.
bool IsPyramidMethod(SegmentationMethod method);

// How much memory a segmentation needs for an image of a given size, and how much the
// process can still get, so that a run too large is refused before it starts instead of
// being killed halfway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SegmentationMethod.h"

// Peak bytes of a run of the method over width x height pixels, margin included.
uint64_t EstimateSegmentationBytes(SegmentationMethod method, int64_t width, int64_t height);

// The smaller of the system's available memory (MemAvailable) and what the address-space
// limit still allows this process; nullopt when neither can be read.
std::optional<uint64_t> AvailableMemoryBytes();

// Empty when the run fits; otherwise "it needs about X, Y are available".
std::string MemoryShortfall(SegmentationMethod method, int64_t width, int64_t height);

// Empty when the run fits; otherwise one line naming the file (as given; "the image" when
// empty), its size, the memory needed and the memory available.
std::string CheckSegmentationMemory(SegmentationMethod method, const std::string& name,
                                    int64_t width, int64_t height);

// "1.5 GB", "350 MB": the unit that keeps the number readable.
std::string MemoryText(uint64_t bytes);

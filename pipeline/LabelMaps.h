// Label maps of a written image: one region number per pixel, 1..R, saved losslessly as
// 16-bit grey PNG or 32-bit grey TIFF, which the image toolkit cannot write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest region count a 16-bit PNG can hold.
constexpr uint64_t kMaxPngLabel = 65535;

// Replaces each id (each below idCount) by 1 + the number of distinct ids met before its
// first appearance, i.e. regions numbered in order of first pixel. Returns the count.
uint32_t RenumberByFirstAppearance(uint32_t* ids, size_t n, size_t idCount);

std::vector<uint32_t> LabelsFromBasins(const int32_t* basins, size_t n);

class StagedFile;

// Writes PNG, or TIFF when the target ends in .tif/.tiff, into the staged file without
// putting it in place. Returns an error message, empty on success; a count above
// kMaxPngLabel is an error for PNG.
std::string WriteLabelMapStaged(const StagedFile& file, const std::vector<uint32_t>& labels,
                                int width, int height, uint64_t count);

// The same, put in place at once (atomically).
std::string WriteLabelMap(const std::string& path, const std::vector<uint32_t>& labels, int width,
                          int height, uint64_t count);

// Reads label maps back with libpng and libtiff directly, independently of the writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LabelFile {
    int width = 0;
    int height = 0;
    int bitsPerSample = 0;
    std::vector<uint32_t> labels;
};

// Returns false (with a message) when the file is not a one-channel 16-bit PNG or 32-bit
// unsigned TIFF.
bool ReadLabelPng(const std::string& path, LabelFile* file, std::string* error);
bool ReadLabelTiff(const std::string& path, LabelFile* file, std::string* error);

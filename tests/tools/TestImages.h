// Small deterministic pictures for the tool's tests, written and read back with the
// project's own image files (no toolkit, so the sanitizer build runs these tests too), and a
// grey PNG writer that keeps sample values exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGB, rows top to bottom without gaps.
struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Textured regions: quadrants of different colours, a disc and a stripe, with seeded noise.
TestPicture MakeRegionsImage(int width, int height, uint32_t seed);
// Each pixel's luma (0.299, 0.587, 0.114, rounded) in all three samples.
TestPicture GreyVersion(const TestPicture& picture);

// Written in the format of the path's extension; false on failure.
bool SavePicture(const TestPicture& picture, const std::string& path);
// Any format the tool reads; false when the file cannot be read.
bool LoadPicture(const std::string& path, TestPicture* picture);

// The red samples as an 8-bit grey PNG.
bool WriteGreyPng(const std::string& path, const TestPicture& picture);

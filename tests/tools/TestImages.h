// Small deterministic pictures for the tool's tests, and a grey PNG writer that keeps
// sample values exactly (the toolkit's grey writer recomputes them).
#pragma once

#include <cstdint>
#include <string>

#include <wx/image.h>

// Textured regions: quadrants of different colours, a disc and a stripe, with seeded noise.
wxImage MakeRegionsImage(int width, int height, uint32_t seed);

bool WriteGreyPng(const std::string& path, const wxImage& image);

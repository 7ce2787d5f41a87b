// --level: the picture's brightness range, and the stretch of a range of it to black and white,
// done in the grid (and a 16-bit picture's samples) in place so that every build reads it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/pixel_grid.h"

// Brightness in picture units: the mean of a pixel's three channels, from 0 to `top`, 255 for an
// 8-bit grid and 65535 for 16-bit samples.
struct BrightnessRange {
  double low = 0, high = 0, top = 255;
};

// The darkest and brightest pixel of the picture: from the samples when there are any (three per
// pixel, in the grid's row order), else from the grid.
BrightnessRange FindBrightnessRange(const PixelGrid& grid, const std::vector<uint16_t>& samples16);

// Stretches brightness `low` to black and `high` to white (picture units, low < high), clamping
// what lies outside. Each pixel becomes grey, its three channels summing to the stretched
// brightness (to the nearest whole sum), so the height law reads it at full resolution; a 16-bit
// picture's grid stays the high byte of its samples.
void LevelPicture(PixelGrid* grid, std::vector<uint16_t>* samples16, double low, double high);

// A value in picture units as inspect prints it and --level reads it: "12", "85.33".
std::string FormatPictureUnits(double value);

// The two grey pictures the simplification is measured on, made here so every run meets the same
// pixels: a smooth terrain and a detailed, noisy one that stands for a photograph.
#pragma once
#include <cstdint>
#include <vector>

namespace bench {

enum class SimplifyPicture {
  kSmoothTerrain,  // four octaves of smooth value noise, the coarsest 2048 pixels across
  kDetailed,  // eleven octaves down to 2 pixels, and grain: a level up or down on 3 pixels in 8
};

// `width` by `rows` grey levels, rows top first.
std::vector<uint8_t> MakeSimplifyPicture(SimplifyPicture picture, int32_t width, int32_t rows);

}  // namespace bench

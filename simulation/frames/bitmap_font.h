// A built-in 5 x 9 pixel font for the text on frames: digits, the letters
// and a few signs, so that frames need no font file and look the same on
// every machine.
#pragma once

#include <array>
#include <cstdint>

namespace ecosim {

inline constexpr int kFontWidth = 5;
inline constexpr int kFontHeight = 9;  // seven above the baseline, two of descenders
inline constexpr int kFontAdvance = kFontWidth + 1;  // a blank column between characters

// The rows of one character, top first; bit 4 of a row is its leftmost
// pixel. A character the font lacks is blank.
std::array<uint8_t, kFontHeight> FontRows(char c);

}  // namespace ecosim

// Numbers and text as the plots write them into SVG.
#pragma once

#include <string>
#include <string_view>

namespace ecosim::plot {

// A coordinate with two decimals, trailing zeros dropped ("12.5", "12").
void AppendNumber(std::string& out, double value);
std::string Number(double value);

// Text with the characters XML reserves written as entities.
std::string Escaped(std::string_view text);

// Whole numbers as they are up to a million, then as mantissa and exponent
// ("2.5e9").
std::string CountLabel(double value);

// "1", "10", "100", then 10 with a superscript exponent.
std::string DecadeLabel(int decade);

}  // namespace ecosim::plot

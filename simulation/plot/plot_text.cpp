/*
 * Formats the numbers and text that go into the plots' SVG. The conversions use std::to_chars,
 * which ignores the locale, so the decimal separator is a point on every system. Coordinates go
 * through AppendNumber and lose their trailing zeros, while tick values and labels take the
 * shorter forms of CountLabel and DecadeLabel.
 */
#include "simulation/plot/plot_text.h"

#include <charconv>
#include <cmath>

namespace ecosim::plot {

void AppendNumber(std::string& out, double value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  (void)error;
  // "12.50" -> "12.5", "12.00" -> "12": a fifth of a plot is these digits.
  std::string_view digits(text, static_cast<size_t>(end - text));
  while (digits.ends_with('0')) digits.remove_suffix(1);
  // The point stops the stripping of zeros, so "100.00" becomes "100" and not "1".
  if (digits.ends_with('.')) digits.remove_suffix(1);
  // A tiny negative such as -0.001 prints as "-0.00" and is stripped to "-0".
  if (digits == "-0") digits = "0";
  out += digits;
}

std::string Number(double value) {
  std::string out;
  AppendNumber(out, value);
  return out;
}

// Apostrophes pass through unchanged, so an attribute holding this text must be quoted with double
// quotes.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string CountLabel(double value) {
  // The test precedes rounding, so 999999.7 still takes this branch and prints as "1000000".
  if (std::fabs(value) < 1e6) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
    (void)error;
    return std::string(text, end);
  }
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 2);
  (void)error;
  std::string s(text, end);  // "2.50e+09"
  size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  while (mantissa.ends_with('0')) mantissa.pop_back();
  if (mantissa.ends_with('.')) mantissa.pop_back();
  // std::stoi drops the plus sign and the leading zero: "+09" becomes 9, giving "2.5e9".
  return mantissa + "e" + std::to_string(std::stoi(s.substr(e + 1)));
}

std::string DecadeLabel(int decade) {
  if (decade <= 2) return decade == 0 ? "1" : decade == 1 ? "10" : "100";
  static const char* superscripts[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string label = "10";
  // Each superscript is several bytes in UTF-8, hence a table of strings; decade 12 gives "10¹²".
  for (char digit : std::to_string(decade)) label += superscripts[digit - '0'];
  return label;
}

}  // namespace ecosim::plot

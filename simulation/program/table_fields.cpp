/*
 * Builds a CSV row in a string: each field is appended with a comma after it, and EndRow closes
 * the row.
 */
#include "simulation/program/table_fields.h"

#include <charconv>

namespace ecosim {

void AppendField(std::string& row, int64_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 characters hold every int64
  row.append(digits, end);
  row += ',';
}

void AppendField(std::string& row, double value) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 32 characters hold every double's shortest form
  row.append(digits, end);
  row += ',';
}

// The text goes in unquoted, so it must hold no comma or newline.
void AppendField(std::string& row, std::string_view text) {
  row += text;
  row += ',';
}

// Needs at least one field before it: back() of an empty row is undefined.
void EndRow(std::string& row) { row.back() = '\n'; }

}  // namespace ecosim

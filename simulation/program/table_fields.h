// The fields of the run's CSV tables, written alike in every table: whole
// numbers in decimal, reals in the shortest form that reads back to the
// same double (the same text on every platform).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ecosim {

// Appends the number and a comma.
void AppendField(std::string& row, int64_t value);
void AppendField(std::string& row, double value);
void AppendField(std::string& row, std::string_view text);

// Replaces the row's last comma with the end of the line.
void EndRow(std::string& row);

}  // namespace ecosim

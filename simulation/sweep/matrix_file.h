// Tables of numbers as SALib's command line reads and writes them
// (model_input.txt, model_output.txt): one row a line, numbers separated by
// blanks, lines starting with '#' left out; the first of them, when there
// is one and its words are as many as the columns, names the columns
// ("# species.wolf.GrowthRate ...").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ecosim::sweep {

struct NumberMatrix {
  std::vector<std::string> names;  // from the header; empty when it has none
  size_t columns = 0;
  std::vector<double> values;  // row-major
  size_t rows() const { return columns == 0 ? 0 : values.size() / columns; }
};

// Writes the matrix with its names as the header, each number in its
// shortest form that reads back exactly.
bool WriteMatrixFile(const std::filesystem::path& path, const NumberMatrix& matrix, std::string* err);

// Reads a matrix; false with "FILE:LINE: what" for a word that is not a
// number, a row of another width than the first, a header naming another
// and for a file without rows.
bool ReadMatrixFile(const std::filesystem::path& path, NumberMatrix* matrix, std::string* err);

}  // namespace ecosim::sweep

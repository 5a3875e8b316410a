/*
 * Reads and writes tables of numbers as plain text, one row a line, through a row-major
 * NumberMatrix. Writing puts the column names in a '#' line and hands every line to a SweepFile,
 * whose Commit gives the final result. Reading splits each line into words, lets the first row fix
 * the width, and refuses any later row or word that does not fit, naming the file and line. The
 * header is judged last, once the width is known.
 */
#include "simulation/sweep/matrix_file.h"

#include <fstream>

#include "simulation/sweep/decimal_number.h"
#include "simulation/sweep/input_file.h"
#include "simulation/sweep/parameter_ranges.h"
#include "simulation/sweep/sweep_file.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

// The words of a line, split at blanks (spaces, tabs, a carriage return).
std::vector<std::string_view> Words(std::string_view line) {
  // The words are views into the line, so they hold only as long as its text stays unchanged.
  std::vector<std::string_view> words;
  size_t at = 0;
  while (true) {
    // Skipping the whole run of blanks means that no empty word arises: "1  2\r" gives "1" and
    // "2", and a line of blanks gives nothing.
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) return words;
    size_t end = line.find_first_of(" \t\r", at);
    words.push_back(line.substr(at, end - at));
    if (end == std::string_view::npos) return words;
    at = end;
  }
}

}  // namespace

bool WriteMatrixFile(const std::filesystem::path& path, const NumberMatrix& matrix, std::string* err) {
  SweepFile file;
  if (!file.Create(path, err)) return false;
  std::string line = "#";
  for (const std::string& name : matrix.names) line += " " + name;
  file.WriteLine(line);
  for (size_t row = 0; row < matrix.rows(); ++row) {
    line.clear();
    for (size_t column = 0; column < matrix.columns; ++column) {
      if (column > 0) line += ' ';
      // Rows lie one after another: with 3 columns, row 2 and column 1 is values[7].
      line += ShortestText(matrix.values[row * matrix.columns + column]);
    }
    if (!file.WriteLine(line)) break;  // Commit says why
  }
  return file.Commit(err);
}

// Fills the matrix as it reads, so after a refusal it may hold the rows before the fault; use it
// only when this returns true.
bool ReadMatrixFile(const std::filesystem::path& path, NumberMatrix* matrix, std::string* err) {
  std::ifstream in;
  if (!OpenRegularFile(in, path)) {
    *err = "cannot read " + Quoted(path.string());
    return false;
  }
  *matrix = {};
  auto refuse = [&](uint64_t number, const std::string& why) {
    *err = Quoted(path.string()) + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  bool headerSeen = false;
  std::string line;
  uint64_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.starts_with('#')) {
      // The first '#' line alone gives names, even when rows come before it; later ones are
      // skipped.
      if (!headerSeen) {
        for (std::string_view word : Words(std::string_view(line).substr(1))) matrix->names.emplace_back(word);
        headerSeen = true;
      }
      continue;
    }
    const std::vector<std::string_view> words = Words(line);
    // A blank line is no row, but it has been counted, so the line numbers in refusals match the
    // file.
    if (words.empty()) continue;
    // Zero columns means that no row has been seen yet; a row always has at least one word, since
    // blank lines were skipped above.
    if (matrix->columns == 0) matrix->columns = words.size();
    if (words.size() != matrix->columns) {
      return refuse(number, "a row of " + std::to_string(words.size()) + " numbers where the rows before hold " +
                                std::to_string(matrix->columns));
    }
    for (std::string_view word : words) {
      double value = 0;
      if (!ParseDecimal(word, value)) return refuse(number, Quoted(word) + " is not a number");
      matrix->values.push_back(value);
    }
  }
  // getline stops alike at the end and on a read error; bad() tells them apart, so a half-read
  // file is not taken for a short one.
  if (in.bad()) {
    *err = "cannot read " + Quoted(path.string());
    return false;
  }
  if (matrix->columns == 0) {
    *err = Quoted(path.string()) + " holds no row of numbers";
    return false;
  }
  // A first comment that does not name the columns is a comment only.
  if (matrix->names.size() != matrix->columns) matrix->names.clear();
  return true;
}

}  // namespace ecosim::sweep

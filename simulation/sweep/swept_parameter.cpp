/*
 * Reads a parameter file's bytes whole and checks the form of a dotted key; neither function looks
 * up whether a parameter exists.
 */
#include "simulation/sweep/swept_parameter.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "simulation/sweep/input_file.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

// Spelled-out ranges keep the answer independent of the locale.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::optional<std::string> ReadParameterFile(const std::filesystem::path& path) {
  std::ifstream in;
  if (!OpenRegularFile(in, path)) return std::nullopt;
  // Stream buffer iterators skip no whitespace, so the text keeps its line breaks and blanks.
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

bool CheckParameterKey(std::string_view key, std::string* err) {
  std::string_view rest = key;
  size_t names = 0;
  bool sound = true;
  while (sound) {
    size_t dot = rest.find('.');
    std::string_view name = rest.substr(0, dot);
    // An empty name fails here, which rejects "", ".a", "a..b" and "a.".
    sound = !name.empty() && std::all_of(name.begin(), name.end(), IsNameChar);
    ++names;
    // Must come before the step past the dot: npos + 1 wraps to 0, and the last name would be read
    // forever.
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (sound && names >= 2) return true;
  *err = "the key " + Quoted(key) +
          " is not a parameter's dotted name such as species.wolf.GrowthRate (names of letters, digits and '_' "
          "joined by dots)";
  return false;
}

}  // namespace ecosim::sweep

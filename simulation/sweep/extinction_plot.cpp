/*
 * Draws the extinction table as an SVG picture. The table is first read and checked in full into
 * curves keyed by set and species, and the document is then built as one string: title, legend,
 * and a panel per set kept, stacked downwards. The file is created only once that string is
 * complete, so a table that is refused leaves the picture untouched. Legend and panels take their
 * colours from the same species order.
 */
#include "simulation/sweep/extinction_plot.h"

#include <fstream>
#include <map>
#include <vector>

#include "simulation/plot/plot_text.h"
#include "simulation/plot/series_colors.h"
#include "simulation/sweep/decimal_number.h"
#include "simulation/sweep/extinction_risk.h"
#include "simulation/sweep/input_file.h"
#include "simulation/sweep/sweep_file.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

using plot::Number;

constexpr double kWidth = 1000, kPanelHeight = 180, kLeft = 80, kRight = 820, kTop = 40;
// A species' place here picks its colour, in the legend and in the panels alike.
const char* const kSpecies[] = {"rabbit", "sheep", "deer", "wolf", "human"};

struct CurvePoint {
  double generation, probability, low, high, survival;
};
// set -> species -> curve
using Curves = std::map<uint64_t, std::map<std::string, std::vector<CurvePoint>>>;

// Reads the whole table and refuses it at the first bad row. `sets` rises to the highest set
// number met, while `curves` holds just the sets that get a panel. Points keep the order of the
// rows, which Panel relies on: it takes a curve's last point as its latest generation.
bool ReadCurves(const std::filesystem::path& path, Curves* curves, uint64_t* sets, std::string* err) {
  std::ifstream in;
  std::string line;
  if (!OpenRegularFile(in, path) || !std::getline(in, line) || line != kExtinctionHeader) {
    *err = "cannot read " + Quoted(path.string()) + " as collect writes it; collect the sweep again";
    return false;
  }
  for (uint64_t number = 2; std::getline(in, line); ++number) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      size_t comma = line.find(',', at);
      // At the last field `comma` is npos, and substr then takes the rest of the line. A trailing
      // comma yields an empty last field.
      f.push_back(line.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    double v[10] = {};
    bool sound = f.size() == 10;
    // Column 1 is the species' name and stays text; the other nine must be numbers.
    for (size_t k = 0; sound && k < 10; ++k) sound = k == 1 || ParseDecimal(f[k], v[k]);
    if (!sound) {
      *err = Quoted(path.string()) + ":" + std::to_string(number) + ": not a row as collect writes it";
      return false;
    }
    const uint64_t set = static_cast<uint64_t>(v[0]);
    *sets = std::max(*sets, set);
    // Rows of later sets are checked and counted too, but not stored. The indices pick generation,
    // probability, low, high and km_survival from the header's columns.
    if (set <= kExtinctionPanels) (*curves)[set][f[1]].push_back({v[2], v[5], v[6], v[7], v[9]});
  }
  return true;
}

std::string Panel(uint64_t set, const std::map<std::string, std::vector<CurvePoint>>& species, double top) {
  // Starting at 1 keeps x() from dividing by zero when no curve goes beyond generation 0.
  double last = 1;
  for (const auto& [name, curve] : species)
    if (!curve.empty()) last = std::max(last, curve.back().generation);
  // The 40 units left below the frame hold the generation label and the next panel's title.
  const double bottom = top + kPanelHeight - 40;
  auto x = [&](double g) { return kLeft + g / last * (kRight - kLeft); };
  // SVG's y grows downwards, so a higher probability gives a smaller y. With top = 60 the bottom
  // is 200, and p = 0.5 falls at 200 - 0.5 * 140 = 130.
  auto y = [&](double p) { return bottom - p * (bottom - top); };
  std::string svg = "<g id=\"set-" + std::to_string(set) + "\">\n";
  svg += "<text x=\"" + Number(kLeft) + "\" y=\"" + Number(top - 6) + "\">set " + std::to_string(set) +
         ": probability of extinction by each generation (band: 95% Wilson interval; dashed: 1 − Kaplan–Meier)</text>\n";
  svg += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(top) + "\" width=\"" + Number(kRight - kLeft) +
         "\" height=\"" + Number(bottom - top) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
  for (double p : {0.0, 0.5, 1.0}) {
    svg += "<text x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(y(p) + 4) + "\" text-anchor=\"end\">" + Number(p) +
           "</text>\n";
  }
  svg += "<text x=\"" + Number(kRight) + "\" y=\"" + Number(bottom + 14) + "\" text-anchor=\"end\">generation " +
         Number(last) + "</text>\n";
  size_t s = 0;
  for (const char* name : kSpecies) {
    auto found = species.find(name);
    // The colour index advances before the skip below; otherwise a species left out would shift
    // the colours of those after it away from the legend.
    const std::string color = plot::kSeriesColors[s++];
    // The share extinct at the last generation counts every extinction among the set's runs, so 0
    // there means the species died out in none of them.
    if (found == species.end() || found->second.empty() || found->second.back().probability == 0) continue;
    std::string band, line, km;
    // The band is one closed outline: along the upper bounds from left to right, then back along
    // the lower bounds.
    for (const CurvePoint& p : found->second) band += Number(x(p.generation)) + "," + Number(y(p.high)) + " ";
    for (auto p = found->second.rbegin(); p != found->second.rend(); ++p)
      band += Number(x(p->generation)) + "," + Number(y(p->low)) + " ";
    for (const CurvePoint& p : found->second) {
      line += Number(x(p.generation)) + "," + Number(y(p.probability)) + " ";
      km += Number(x(p.generation)) + "," + Number(y(1 - p.survival)) + " ";
    }
    svg += "<g data-species=\"" + std::string(name) + "\">\n";
    svg += "<polygon points=\"" + band + "\" fill=\"" + color + "\" fill-opacity=\"0.2\" stroke=\"none\"/>\n";
    svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + color + "\" stroke-width=\"1.5\"/>\n";
    svg += "<polyline points=\"" + km + "\" fill=\"none\" stroke=\"" + color + "\" stroke-dasharray=\"4 3\"/>\n";
    svg += "</g>\n";
  }
  return svg + "</g>\n";
}

}  // namespace

bool WriteExtinctionPlot(const std::filesystem::path& dir, bool* written, std::string* err) {
  *written = false;
  const std::filesystem::path table = dir / kExtinctionFileName;
  std::error_code absent;
  // A folder without the table is no error: the call succeeds with `written` still false.
  if (!std::filesystem::exists(table, absent)) return true;
  Curves curves;
  uint64_t sets = 0;
  if (!ReadCurves(table, &curves, &sets, err)) return false;
  // The panels start at kTop + 20, so two of them stand at 60 and 240 and end at 420, which is 40
  // + 2 * 180 + 20.
  const double height = kTop + kPanelHeight * static_cast<double>(curves.size()) + 20;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    Number(kWidth) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(kWidth) + " " +
                    Number(height) + "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"11\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"" + Number(kLeft) + "\" y=\"20\" font-size=\"14\">" +
         plot::Escaped("extinction risk, sets 1–" + std::to_string(curves.size()) + " of " + std::to_string(sets)) +
         "</text>\n";
  size_t s = 0;
  for (const char* name : kSpecies) {
    svg += "<text x=\"" + Number(kRight + 20) + "\" y=\"" + Number(kTop + 20 + 16.0 * static_cast<double>(s)) +
           "\" fill=\"" + plot::kSeriesColors[s] + "\">" + name + "</text>\n";
    ++s;
  }
  double top = kTop + 20;
  for (const auto& [set, species] : curves) {
    svg += Panel(set, species, top);
    top += kPanelHeight;
  }
  svg += "</svg>\n";
  SweepFile file;
  if (!file.Create(dir / kExtinctionPlotFileName, err)) return false;
  file.Write(svg);
  if (!file.Commit(err)) return false;
  *written = true;
  return true;
}

}  // namespace ecosim::sweep

/*
 * Reads a census line by line and reduces each argument set to quantiles per plotted generation.
 * ReadCensusSpread checks the order of the lines and drives one SetReader: Start at a new set, Add
 * for each plotted row, Finish when the set changes or the file ends. SetReader stores the values
 * themselves until a limit and then moves them into one LogSketch per generation and series. The
 * input must keep a run's rows together with generations counting up from 0, and the runs of a set
 * together; a line that breaks this ends the reading, though sets already handed to the callback
 * stay handed over.
 */
#include "simulation/sweep/census_quantiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "simulation/sweep/collected_rows.h"
#include "simulation/sweep/decimal_number.h"
#include "simulation/sweep/line_reader.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

constexpr size_t kFixedColumns = 6;                     // id, seed and the four arguments
constexpr size_t kCensusColumns = 1 + kQuantileSeries;  // Generation and the values
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The logarithmic histogram described in the header.
class LogSketch {
 public:
  void Add(double value) {
    ++count_;
    // Zero has no logarithm, so it is only counted; a negative value lands in the same count.
    if (!(value > 0)) {
      ++zeros_;
      return;
    }
    // Bucket numbers grow with the logarithm: 1 falls in bucket 0 and 2 in bucket 70, since ln 2 /
    // ln γ is about 69.3. Quantile answers about 2.0037 for bucket 70, within 0.5% of the 2 that
    // went in.
    int64_t index = static_cast<int64_t>(std::ceil(std::log(value) / LogGamma()));
    if (buckets_.empty()) {
      first_ = index;
      buckets_.push_back(0);
    }
    if (index >= first_ + static_cast<int64_t>(buckets_.size())) {
      GrowUpTo(index);
    } else if (index < first_) {
      index = GrowDownTo(index);
    }
    // The subtraction is valid only after the growth above, which may have moved first_ or raised
    // index to the lowest bucket kept.
    ++buckets_[static_cast<size_t>(index - first_)];
  }

  double Quantile(double level) const {
    if (count_ == 0) return kNaN;
    // The rank counts from 0 and is rounded down: for 10 values and level 0.25 it is floor(2.25) =
    // 2, the third smallest.
    auto rank = static_cast<uint64_t>(std::floor(level * static_cast<double>(count_ - 1)));
    // The zeros sort before every bucket, so they hold the lowest ranks and the running sum below
    // starts from them.
    if (rank < zeros_) return 0;
    uint64_t seen = zeros_;
    for (size_t b = 0; b < buckets_.size(); ++b) {
      seen += buckets_[b];
      if (rank < seen)
        return 2 * std::exp(static_cast<double>(first_ + static_cast<int64_t>(b)) * LogGamma()) / (Gamma() + 1);
    }
    return kNaN;  // not reached: the buckets and zeros hold every value
  }

 private:
  static double Gamma() { return (1 + kSketchAccuracy) / (1 - kSketchAccuracy); }
  static double LogGamma() { return std::log(Gamma()); }

  // Extends the buckets up to `index`, merging the lowest into the one above
  // them while there would be more than kSketchBuckets.
  void GrowUpTo(int64_t index) {
    auto size = static_cast<size_t>(index - first_ + 1);
    if (size > kSketchBuckets) {
      size_t merged = size - kSketchBuckets;
      // The whole old range lies below the new window, so its total becomes the lowest bucket. A
      // single bucket at 0 followed by index 3000 gives a window from 953 to 3000.
      if (merged >= buckets_.size()) {
        uint64_t all = 0;
        for (uint32_t c : buckets_) all += c;
        buckets_.assign(1, static_cast<uint32_t>(all));
        first_ = index - static_cast<int64_t>(kSketchBuckets) + 1;
      } else {
        // With buckets 0 to 1999 and index 2100, 2101 would be needed, 53 too many. Buckets 0 to
        // 52 are added to bucket 53 and erased, which leaves 53 to 2100.
        for (size_t b = 0; b < merged; ++b) buckets_[merged] += buckets_[b];
        buckets_.erase(buckets_.begin(), buckets_.begin() + static_cast<ptrdiff_t>(merged));
        first_ += static_cast<int64_t>(merged);
      }
      size = kSketchBuckets;
    }
    buckets_.resize(size, 0);
  }

  // Extends the buckets down to `index`, or as far as kSketchBuckets allows;
  // returns the bucket the value goes to.
  int64_t GrowDownTo(int64_t index) {
    // The highest bucket stays and the window may reach kSketchBuckets down from it. Once the
    // window is full this equals first_, and a smaller value is counted in the lowest bucket.
    int64_t lowest = first_ + static_cast<int64_t>(buckets_.size()) - static_cast<int64_t>(kSketchBuckets);
    index = std::max(index, lowest);
    if (index < first_) {
      buckets_.insert(buckets_.begin(), static_cast<size_t>(first_ - index), 0);
      first_ = index;
    }
    return index;
  }

  uint64_t count_ = 0;
  uint64_t zeros_ = 0;
  int64_t first_ = 0;  // the index of buckets_[0]
  std::vector<uint32_t> buckets_;
};

// The set being read: its plotted generations' values, exact or sketched.
struct SetReader {
  SetSpread spread;
  std::string key;  // the set's columns as they stand in the census
  uint64_t numGens = 0;
  uint64_t stride = 1;
  std::vector<uint64_t> running;           // per plotted generation
  std::vector<std::vector<double>> exact;  // per plotted generation and series
  std::vector<LogSketch> sketches;         // the same, once sketched
  // Counts the values over all cells of the set together, since the limit bounds the memory of the
  // set and not of a cell.
  size_t stored = 0;
  size_t exactValueLimit = kExactValueLimit;

  void Start(std::vector<std::string> arguments, std::string setKey, uint64_t setNumGens) {
    spread = SetSpread{};
    spread.arguments = std::move(arguments);
    key = std::move(setKey);
    numGens = setNumGens;
    uint64_t generations = numGens == UINT64_MAX ? numGens : numGens + 1;
    // Rounds up, so that the columns stay within the maximum: numGens = 1000 means 1001
    // generations, a stride of 3 and 334 columns, for generations 0, 3, up to 999.
    stride = (generations + kMaxQuantileColumns - 1) / kMaxQuantileColumns;
    size_t columns = static_cast<size_t>(numGens / stride) + 1;
    running.assign(columns, 0);
    exact.assign(columns * kQuantileSeries, {});
    sketches.clear();
    stored = 0;
  }

  void SwitchToSketches() {
    spread.sketched = true;
    sketches.assign(exact.size(), LogSketch{});
    for (size_t cell = 0; cell < exact.size(); ++cell) {
      for (double v : exact[cell]) sketches[cell].Add(v);
      // Swapping with an empty vector gives the memory back, which clear() need not do. Each cell
      // is freed as soon as it is copied, so the two forms never exist in full side by side.
      std::vector<double>().swap(exact[cell]);
    }
  }

  void Add(size_t column, const double (&values)[kQuantileSeries]) {
    ++running[column];
    for (size_t s = 0; s < kQuantileSeries; ++s) {
      // The run still counts as running here, so a cell may hold fewer values than running says.
      if (!std::isfinite(values[s])) continue;
      size_t cell = column * kQuantileSeries + s;
      if (!spread.sketched && stored == exactValueLimit) SwitchToSketches();
      if (spread.sketched) {
        sketches[cell].Add(values[s]);
      } else {
        exact[cell].push_back(values[s]);
        ++stored;
      }
    }
  }

  SetSpread Finish() {
    // Runs have no gaps in their generations, so after the first column that no run reached the
    // later ones are empty too.
    for (size_t c = 0; c < running.size() && running[c] > 0; ++c) {
      GenerationSpread g{static_cast<int64_t>(c * stride), running[c]};
      for (size_t s = 0; s < kQuantileSeries; ++s) {
        size_t cell = c * kQuantileSeries + s;
        if (!spread.sketched) std::sort(exact[cell].begin(), exact[cell].end());
        for (size_t q = 0; q < kQuantileLevels.size(); ++q) {
          if (spread.sketched)
            g.quantiles[s][q] = sketches[cell].Quantile(kQuantileLevels[q]);
          else
            g.quantiles[s][q] = exact[cell].empty() ? kNaN : InterpolatedQuantile(exact[cell], kQuantileLevels[q]);
        }
      }
      spread.generations.push_back(g);
    }
    return std::move(spread);
  }
};

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t comma = line.find(',', start);
    // Without a further comma the length is larger than what is left, and substr cuts it at the
    // end. The views point into the line and last only until it is overwritten.
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

template <typename Integer>
bool ParseWhole(std::string_view text, Integer& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole field: "12x", an empty field and a value out of range are all
  // refused.
  return error == std::errc() && end == text.data() + text.size();
}

// The swept keys between imageFrequency and Generation, when the header is
// a census's.
bool ParseHeader(const std::string& header, std::vector<std::string>& keys) {
  std::string_view line = header;
  std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() < kFixedColumns + kCensusColumns) return false;
  keys.assign(fields.begin() + kFixedColumns, fields.end() - kCensusColumns);
  // Building the header again from the extracted keys and comparing it whole checks every fixed
  // column name and its place at once.
  return header == CensusHeader(keys);
}

}  // namespace

double InterpolatedQuantile(const std::vector<double>& sorted, double level) {
  double h = level * static_cast<double>(sorted.size() - 1);
  auto below = static_cast<size_t>(std::floor(h));
  // Level 1 or a single value leaves no upper neighbour. Otherwise, for 1, 2, 4, 8 and level 0.25,
  // h is 0.75 and the result 1.75.
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + (h - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

bool ReadCensusSpread(const std::string& path, std::vector<std::string>& keys,
                      const std::function<void(SetSpread&&)>& take, std::string* err, size_t exactValueLimit) {
  LineReader in;
  std::string line;
  std::string unread;
  const bool opened = in.Open(path, &unread);
  if (!opened || !in.Next(line)) {
    *err = Quoted(path) + (!opened || !in.ReadToEnd(&unread) ? " cannot be read: " + unread : " is empty");
    return false;
  }
  if (!ParseHeader(line, keys)) {
    *err = Quoted(path) + " does not start with a census header (id,seed,numGens,...,Generation,rabbit,...,plant_mass)";
    return false;
  }
  const size_t fieldCount = kFixedColumns + keys.size() + kCensusColumns;
  std::unordered_set<std::string> finished;
  SetReader set;
  set.exactValueLimit = exactValueLimit;
  bool reading = false;
  std::string runId;
  int64_t lastGeneration = -1;
  auto fail = [&](uint64_t number, const std::string& what) {
    *err = Quoted(path) + " line " + std::to_string(number) + ": " + what;
    return false;
  };
  for (uint64_t number = 2; in.Next(line); ++number) {
    std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() != fieldCount)
      return fail(number, "has " + std::to_string(fields.size()) + " fields, not " + std::to_string(fieldCount));
    // One view from numGens to the last swept value, possible because the fields all point into
    // the same line. The id and seed stay out, as they differ between runs of a set.
    const std::string_view setFields(
        fields[2].data(), static_cast<size_t>(fields[kFixedColumns + keys.size() - 1].end() - fields[2].begin()));
    int64_t generation = 0;
    double values[kQuantileSeries];
    if (!ParseWhole(fields[kFixedColumns + keys.size()], generation) || generation < 0)
      return fail(number, "its generation is not a whole number");
    for (size_t s = 0; s < kQuantileSeries; ++s) {
      if (!ParseDecimal(fields[kFixedColumns + keys.size() + 1 + s], values[s]))
        return fail(number,
                    "its " + std::string(SplitFields(kCensusHeader)[kFixedColumns + 1 + s]) + " is not a number");
    }
    bool newRun = fields[0] != runId;
    if (!reading || setFields != set.key) {
      if (!newRun) return fail(number, "run " + runId + " changes its arguments");
      if (reading) {
        finished.insert(set.key);
        take(set.Finish());
      }
      // A set that came back would be reported twice, each time with only part of its runs.
      if (finished.contains(std::string(setFields)))
        return fail(number, "the runs of an argument set do not stand together");
      uint64_t numGens = 0;
      if (!ParseWhole(fields[2], numGens)) return fail(number, "its numGens is not a whole number");
      set.Start(std::vector<std::string>(fields.begin() + 2,
                                         fields.begin() + static_cast<ptrdiff_t>(kFixedColumns + keys.size())),
                std::string(setFields), numGens);
      reading = true;
    }
    if (newRun) {
      runId = std::string(fields[0]);
      lastGeneration = -1;
      ++set.spread.runs;
    }
    if (generation != lastGeneration + 1) {
      return fail(number, "run " + runId + " has generation " + std::to_string(generation) + " where " +
                              std::to_string(lastGeneration + 1) + " belongs");
    }
    // The columns were sized from numGens, so a later generation would index past them.
    if (static_cast<uint64_t>(generation) > set.numGens)
      return fail(number, "generation " + std::to_string(generation) + " lies past numGens");
    lastGeneration = generation;
    if (static_cast<uint64_t>(generation) % set.stride == 0)
      set.Add(static_cast<size_t>(static_cast<uint64_t>(generation) / set.stride), values);
  }
  if (!in.ReadToEnd(&unread)) {
    *err = Quoted(path) + " could not be read to its end: " + unread;
    return false;
  }
  // No further set follows to hand over the last one. It is passed on only after the file proved
  // readable to its end.
  if (reading) take(set.Finish());
  return true;
}

}  // namespace ecosim::sweep

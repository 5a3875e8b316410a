// The lists of values a sweep's plan spans: "0.1,0.2,0.5", "1-1000",
// "0.1-0.5:0.1". Items are separated by commas; an item is one value or a
// range FIRST-LAST[:STEP] in the form of Slurm's --array, ascending, with a
// step of 1 when none is given. A '-' is a sign at the start of a number
// and a range's separator after a digit or a point, so "-1--0.5:0.25" reads
// as the range from -1 to -0.5.
//
// Ranges are counted in decimal, as integers scaled by a power of ten, so
// that 0.1-0.3:0.1 gives "0.1", "0.2", "0.3" exactly rather than
// 0.30000000000000004. A list is kept as its ranges and each value is made
// when asked for, so a million seeds take no memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ecosim::sweep {

// Which of the run's values a list holds; each accepts what ecosim accepts
// for it, in plain decimal.
enum class ValueKind {
  Seed,            // 0 .. 2^64 - 1
  Steps,           // numGens: 0 .. 2^63 - 1
  TimeStep,        // a finite real
  CanvasWidth,     // an integer 0 .. 65535
  ImageFrequency,  // a nonzero integer within 64 bits
  // A model parameter's value for ecosim's --set: a number as for TimeStep,
  // or a word ("none", "prey") of letters, digits, '_' and '-' that begins
  // with a letter or '_'. Only ecosim knows which the parameter takes.
  Parameter,
};

// Wide enough for a seed range scaled by a fraction's digits.
__extension__ using Wide = __int128;

// first + i * step for i < count, each at `scale` decimal places; or, when
// `literal` is not empty, that one value as written (a real with an
// exponent or a word, which are passed on as they stand).
struct ValueRange {
  Wide first = 0;
  Wide step = 1;
  uint64_t count = 1;
  int scale = 0;
  std::string literal;
};

struct ValueList {
  std::vector<ValueRange> ranges;

  uint64_t Count() const;
  // The i-th value's text, for i < Count().
  std::string At(uint64_t i) const;
};

// The most values one list, and one plan, may hold: beyond it a typing slip
// ("1-1000000000") would fill the disk with job lines and folders.
inline constexpr uint64_t kMaxRuns = 100'000'000;

// Reads `text` into `list`. A list that holds one value twice ("1-3,2-4",
// "0.5,0.50") is refused: it would plan the same runs twice. False, with
// why in `err`, when the list is refused.
bool ParseValueList(std::string_view text, ValueKind kind, ValueList* list, std::string* err);

// The value with its number written plainly and without needless zeros, so
// that equal numbers read alike ("0.50", "5e-1" and "0.5" are all "0.5");
// a word as written.
std::string NormalisedValue(std::string_view text);

// The list with each range cut down to its first two values and its last:
// those that decide whether every value of the range is within an interval
// and, through its first value and its step, whether all are whole numbers.
ValueList EndsAndStep(const ValueList& list);

// Calls `visit` with every combination of one value from each list, the
// last list varying fastest; stops early when `visit` returns false, and
// returns false then. One combination, of no values, when there are no lists.
bool ForEachCombination(const std::vector<const ValueList*>& lists,
                        const std::function<bool(const std::vector<std::string>&)>& visit);

// Whether `text` is a single value of the kind as a job line holds it;
// `error` says why not.
bool CheckValue(std::string_view text, ValueKind kind, std::string* err);

}  // namespace ecosim::sweep

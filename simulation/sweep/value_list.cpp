#include "simulation/sweep/value_list.h"

#include "simulation/sweep/failure.h"
#include "text/quoting.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace ecosim::sweep {
namespace {

constexpr Wide kSeedMax = static_cast<Wide>(std::numeric_limits<uint64_t>::max());
constexpr Wide kInt64Max = std::numeric_limits<int64_t>::max();
constexpr Wide kCanvasMax = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal: optional sign, digits with an optional fraction. Its
// value is mantissa / 10^scale.
struct Decimal {
  Wide mantissa = 0;
  int scale = 0;
};

bool ParseDecimal(std::string_view text, Decimal& number) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int digits = 0;
  bool point = false;
  number = {};
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!IsDigit(c)) return false;
    // 36 digits always fit 128 bits, with room to line scales up.
    if (++digits > 36) return false;
    number.mantissa = number.mantissa * 10 + (c - '0');
    if (point) ++number.scale;
  }
  if (digits == 0) return false;
  if (negative) number.mantissa = -number.mantissa;
  return true;
}

// The mantissa at a larger scale; false when it would not fit.
bool Rescale(const Decimal& number, int scale, Wide& value) {
  value = number.mantissa;
  for (int s = number.scale; s < scale; ++s) {
    if (__builtin_mul_overflow(value, Wide{10}, &value)) return false;
  }
  return true;
}

std::string FormatScaled(Wide value, int scale) {
  bool negative = value < 0;
  if (negative) value = -value;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  if (scale > 0) {
    if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  return negative ? "-" + digits : digits;
}

bool IsIntegerKind(ValueKind kind) { return kind != ValueKind::TimeStep && kind != ValueKind::Parameter; }

bool IsRealKind(ValueKind kind) { return !IsIntegerKind(kind); }

bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The bounds of an integer kind and what its values mean, for messages.
struct IntegerBounds {
  Wide low;
  Wide high;
  const char* what;
};

IntegerBounds BoundsOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::Seed:
      return {0, kSeedMax, "a seed is a whole number from 0 to 18446744073709551615"};
    case ValueKind::Steps:
      return {0, kInt64Max, "a number of steps is a whole number from 0 to 9223372036854775807"};
    case ValueKind::CanvasWidth:
      return {0, kCanvasMax, "a canvas width is a whole number of pixels from 0 to 65535"};
    case ValueKind::ImageFrequency:
      return {-kInt64Max, kInt64Max, "an image frequency is a nonzero whole number within 64 bits"};
    case ValueKind::TimeStep:
    case ValueKind::Parameter:
      break;
  }
  return {0, 0, ""};
}

// A real with an exponent, such as 1e-3: passed on as written.
bool IsDecimalRealWithExponent(std::string_view text) {
  size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return false;
  Decimal mantissa;
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
  if (exponent.empty() || exponent.size() > 4) return false;
  for (char c : exponent) {
    if (!IsDigit(c)) return false;
  }
  if (!ParseDecimal(text.substr(0, e), mantissa)) return false;
  errno = 0;
  double value = std::strtod(std::string(text).c_str(), nullptr);
  return std::isfinite(value) && errno != ERANGE;
}

// Where an item's range separator stands: a '-' after a digit or a point.
size_t RangeSeparator(std::string_view item) {
  for (size_t at = 1; at < item.size(); ++at) {
    if (item[at] == '-' && (IsDigit(item[at - 1]) || item[at - 1] == '.')) return at;
  }
  return std::string_view::npos;
}

bool CheckIntegers(ValueKind kind, const ValueRange& range, std::string* err) {
  IntegerBounds bounds = BoundsOf(kind);
  Wide last = range.first + range.step * static_cast<Wide>(range.count - 1);
  if (range.scale != 0 || range.first < bounds.low || last > bounds.high) return Refuse(err, bounds.what);
  if (kind == ValueKind::ImageFrequency && range.first <= 0 && last >= 0 && (-range.first) % range.step == 0) {
    return Refuse(err, bounds.what);
  }
  return true;
}

// A word stays as written; it has no characters a shell, a tab-separated
// job line or a CSV field would read differently.
bool ParseWord(std::string_view item, ValueRange& range, std::string* err) {
  for (char c : item) {
    if (!IsWordStart(c) && !IsDigit(c) && c != '-') {
      return Refuse(err, Quoted(item) + " is neither a plain decimal number nor a word of letters, digits, '_' and '-'");
    }
  }
  range.literal = std::string(item);
  return true;
}

bool ParseSingle(std::string_view item, ValueKind kind, ValueRange& range, std::string* err) {
  if (IsRealKind(kind) && IsDecimalRealWithExponent(item)) {
    range.literal = std::string(item);
    return true;
  }
  Decimal number;
  if (!ParseDecimal(item, number)) return Refuse(err, Quoted(item) + " is not a plain decimal number");
  range.first = number.mantissa;
  range.scale = number.scale;
  return !IsIntegerKind(kind) || CheckIntegers(kind, range, err);
}

bool ParseRange(std::string_view item, size_t separator, ValueKind kind, ValueRange& range, std::string* err) {
  std::string_view firstText = item.substr(0, separator);
  std::string_view rest = item.substr(separator + 1);
  size_t colon = rest.find(':');
  std::string_view lastText = rest.substr(0, colon);
  std::string_view stepText = colon == std::string_view::npos ? "1" : rest.substr(colon + 1);
  Decimal first, last, step;
  if (!ParseDecimal(firstText, first) || !ParseDecimal(lastText, last) || !ParseDecimal(stepText, step)) {
    return Refuse(err, "the range " + Quoted(item) + " is not FIRST-LAST or FIRST-LAST:STEP in plain decimals");
  }
  int scale = std::max({first.scale, last.scale, step.scale});
  Wide firstValue, lastValue, stepValue;
  if (!Rescale(first, scale, firstValue) || !Rescale(last, scale, lastValue) || !Rescale(step, scale, stepValue)) {
    return Refuse(err, "the range " + Quoted(item) + " has too many digits");
  }
  if (stepValue <= 0) return Refuse(err, "the range " + Quoted(item) + " needs a step above 0");
  if (lastValue < firstValue) return Refuse(err, "the range " + Quoted(item) + " descends; ranges go from the smaller value up");
  Wide count = (lastValue - firstValue) / stepValue + 1;
  if (count > static_cast<Wide>(kMaxRuns)) {
    return Refuse(err, "the range " + Quoted(item) + " holds more than " + std::to_string(kMaxRuns) + " values");
  }
  range.first = firstValue;
  range.step = stepValue;
  range.scale = scale;
  range.count = static_cast<uint64_t>(count);
  return !IsIntegerKind(kind) || CheckIntegers(kind, range, err);
}

// A plain decimal with an optional exponent, as its digits and the place of
// its point: 5e-1 and 0.50 are both the digits "5" with the point before
// them. Nothing when the text is no such number.
struct Digits {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  long point = 0;      // how many of the digits stand before the point
};

std::optional<Digits> ReadDigits(std::string_view text) {
  Digits number;
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) number.negative = text[at++] == '-';
  bool point = false, any = false;
  for (; at < text.size() && (IsDigit(text[at]) || (text[at] == '.' && !point)); ++at) {
    if (text[at] == '.') {
      point = true;
      continue;
    }
    any = true;
    number.digits += text[at];
    if (!point) ++number.point;
  }
  if (!any) return std::nullopt;
  if (at < text.size()) {
    if (text[at] != 'e' && text[at] != 'E') return std::nullopt;
    std::string_view exponent = text.substr(at + 1);
    bool down = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
    if (exponent.empty() || exponent.size() > 4) return std::nullopt;
    long shift = 0;
    for (char c : exponent) {
      if (!IsDigit(c)) return std::nullopt;
      shift = shift * 10 + (c - '0');
    }
    number.point += down ? -shift : shift;
  }
  size_t lead = number.digits.find_first_not_of('0');
  if (lead == std::string::npos) return Digits{};
  number.digits.erase(0, lead);
  number.point -= static_cast<long>(lead);
  number.digits.erase(number.digits.find_last_not_of('0') + 1);
  return number;
}

// The number as a plain decimal with no needless zeros; a word as written.
std::string Normalised(std::string_view text) {
  std::optional<Digits> number = ReadDigits(text);
  if (!number) return std::string(text);
  if (number->digits.empty()) return "0";
  std::string& digits = number->digits;
  long size = static_cast<long>(digits.size());
  std::string plain;
  if (number->point <= 0) plain = "0." + std::string(static_cast<size_t>(-number->point), '0') + digits;
  else if (number->point >= size) plain = digits + std::string(static_cast<size_t>(number->point - size), '0');
  else plain = digits.substr(0, static_cast<size_t>(number->point)) + "." + digits.substr(static_cast<size_t>(number->point));
  return number->negative ? "-" + plain : plain;
}

// A list's item as numbers at a scale, for comparing items: a literal that
// is a number becomes a range of one; a word, or a number too long for
// 128 bits, is compared as its normalised text.
struct Span {
  bool numeric = true;
  Wide first = 0, step = 1;
  uint64_t count = 1;
  int scale = 0;
  std::string text;
};

Span SpanOf(const ValueRange& range) {
  Span span{true, range.first, range.step, range.count, range.scale, ""};
  if (range.literal.empty()) return span;
  span.text = Normalised(range.literal);
  Decimal number;
  span.numeric = ParseDecimal(span.text, number);
  span.first = number.mantissa;
  span.scale = number.scale;
  return span;
}

// A value both items hold, as text; nothing when they hold none in common.
// Walks the values of the sparser item where the two overlap: lists are
// typed by hand, and two long interleaved ranges are rare.
std::optional<std::string> CommonValue(const Span& a, const Span& b) {
  if (!a.numeric || !b.numeric) {
    return !a.numeric && !b.numeric && a.text == b.text ? std::optional<std::string>(a.text) : std::nullopt;
  }
  int scale = std::max(a.scale, b.scale);
  Wide aFirst, aStep, bFirst, bStep;
  if (!Rescale({a.first, a.scale}, scale, aFirst) || !Rescale({a.step, a.scale}, scale, aStep) ||
      !Rescale({b.first, b.scale}, scale, bFirst) || !Rescale({b.step, b.scale}, scale, bStep)) {
    return std::nullopt;  // beyond 36 digits no value can be told apart here
  }
  Wide aLast = aFirst + aStep * static_cast<Wide>(a.count - 1), bLast = bFirst + bStep * static_cast<Wide>(b.count - 1);
  Wide low = std::max(aFirst, bFirst), high = std::min(aLast, bLast);
  if (low > high) return std::nullopt;
  if (aStep < bStep) {
    std::swap(aFirst, bFirst);
    std::swap(aStep, bStep);
  }
  for (Wide v = aFirst + (low - aFirst + aStep - 1) / aStep * aStep; v <= high; v += aStep) {
    if ((v - bFirst) % bStep == 0) return Normalised(FormatScaled(v, scale));
  }
  return std::nullopt;
}

// Whether no value stands twice in the list, which would plan the same runs
// twice; false with the value in `err`.
bool NoValueTwice(const std::vector<ValueRange>& ranges, const std::vector<std::string_view>& items, std::string* err) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    for (size_t j = i + 1; j < ranges.size(); ++j) {
      if (std::optional<std::string> value = CommonValue(SpanOf(ranges[i]), SpanOf(ranges[j]))) {
        return Refuse(err, "the value " + *value + " is given twice (in " + Quoted(items[i]) + " and " +
                               Quoted(items[j]) + "), which would plan the same runs twice");
      }
    }
  }
  return true;
}

}  // namespace

std::string NormalisedValue(std::string_view text) { return Normalised(text); }

uint64_t ValueList::Count() const {
  uint64_t count = 0;
  for (const ValueRange& range : ranges) count += range.count;
  return count;
}

std::string ValueList::At(uint64_t i) const {
  for (const ValueRange& range : ranges) {
    if (i < range.count) {
      if (!range.literal.empty()) return range.literal;
      return FormatScaled(range.first + range.step * static_cast<Wide>(i), range.scale);
    }
    i -= range.count;
  }
  return "";
}

bool ParseValueList(std::string_view text, ValueKind kind, ValueList* list, std::string* err) {
  *list = {};
  if (text.empty()) return Refuse(err, "the list is empty");
  uint64_t count = 0;
  std::vector<std::string_view> items;
  while (true) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    items.push_back(item);
    ValueRange range;
    size_t separator = RangeSeparator(item);
    if (item.empty()) return Refuse(err, "the list holds an empty item");
    const bool parsed = kind == ValueKind::Parameter && IsWordStart(item[0]) ? ParseWord(item, range, err)
                        : separator == std::string_view::npos             ? ParseSingle(item, kind, range, err)
                                                                          : ParseRange(item, separator, kind, range, err);
    if (!parsed) return false;
    count += range.count;
    if (count > kMaxRuns) return Refuse(err, "the list holds more than " + std::to_string(kMaxRuns) + " values");
    list->ranges.push_back(std::move(range));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return NoValueTwice(list->ranges, items, err);
}

ValueList EndsAndStep(const ValueList& list) {
  ValueList cut;
  for (const ValueRange& range : list.ranges) {
    if (range.count <= 3) {
      cut.ranges.push_back(range);
      continue;
    }
    ValueRange firstTwo = range, last = range;
    firstTwo.count = 2;
    last.first += range.step * static_cast<Wide>(range.count - 1);
    last.count = 1;
    cut.ranges.insert(cut.ranges.end(), {firstTwo, last});
  }
  return cut;
}

bool ForEachCombination(const std::vector<const ValueList*>& lists,
                        const std::function<bool(const std::vector<std::string>&)>& visit) {
  std::vector<uint64_t> at(lists.size(), 0);
  std::vector<std::string> values(lists.size());
  while (true) {
    for (size_t k = 0; k < lists.size(); ++k) values[k] = lists[k]->At(at[k]);
    if (!visit(values)) return false;
    // Counts on like an odometer, the last list's wheel turning fastest.
    size_t k = lists.size();
    while (k > 0 && ++at[k - 1] == lists[k - 1]->Count()) at[--k] = 0;
    if (k == 0) return true;
  }
}

bool CheckValue(std::string_view text, ValueKind kind, std::string* err) {
  ValueList list;
  if (!ParseValueList(text, kind, &list, err)) return false;
  if (list.Count() == 1 && list.At(0) == text) return true;
  *err = Quoted(text) + " is not a single value as a plan writes it";
  return false;
}

}  // namespace ecosim::sweep

#include "simulation/program/arguments.h"
#include "text/quoting.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ecosim {
namespace {

// A frame side must fit the 16-bit width and height fields of a GIF.
constexpr int64_t kCanvasWidthLimit = 65536;

enum class Reading { NotANumber, Number, OutOfRange, NotFinite };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view WithoutSign(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text;
}

// Skips a run of digits; returns how many there were.
size_t SkipDigits(std::string_view text, size_t& at) {
  size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - start;
}

// A decimal integer with an optional sign, and nothing else.
Reading ReadInteger(std::string_view text, int64_t& value) {
  value = 0;
  std::string_view digits = WithoutSign(text);
  size_t at = 0;
  if (SkipDigits(digits, at) == 0 || at != digits.size()) return Reading::NotANumber;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  (void)end;
  return error == std::errc() ? Reading::Number : Reading::OutOfRange;
}

// A decimal real: optional sign, digits with an optional fraction (or a
// fraction alone), and an optional exponent.
bool IsDecimalReal(std::string_view text) {
  std::string_view body = WithoutSign(text);
  size_t at = 0;
  size_t mantissaDigits = SkipDigits(body, at);
  if (at < body.size() && body[at] == '.') {
    ++at;
    mantissaDigits += SkipDigits(body, at);
  }
  if (mantissaDigits == 0) return false;
  if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
    ++at;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) ++at;
    if (SkipDigits(body, at) == 0) return false;
  }
  return at == body.size();
}

bool IsNonFiniteWord(std::string_view text) {
  std::string lower;
  for (char c : WithoutSign(text)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower == "inf" || lower == "infinity" || lower == "nan";
}

// `text` is a whole argument, so it is NUL-terminated for strtod.
Reading ReadReal(const char* text, double& value) {
  value = 0;
  if (IsNonFiniteWord(text)) return Reading::NotFinite;
  if (!IsDecimalReal(text)) return Reading::NotANumber;
  errno = 0;
  value = std::strtod(text, nullptr);
  // On underflow strtod returns the nearest tiny value, which serves; only
  // overflow leaves the range of a double.
  if (errno == ERANGE && std::isinf(value)) return Reading::OutOfRange;
  return Reading::Number;
}

}  // namespace

// The value as it may appear inside one line of a message.
bool IsPositionalValue(std::string_view text) {
  if (text.size() < 2 || text[0] != '-') return true;
  return IsDigit(text[1]) || text[1] == '.' || IsNonFiniteWord(text);
}

bool ParseArguments(int argc, const char* const* argv, Arguments* args, std::string* err) {
  *args = {};
  if (argc != 5) {
    *err = "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got " +
           std::to_string(argc < 1 ? 0 : argc - 1) + ")";
    return false;
  }
  const auto refuse = [&](const char* name, std::string_view text, const char* why) {
    *args = {};
    *err = std::string("ecosim: invalid ") + name + " " + Quoted(text) + ": " + why;
    return false;
  };

  const char* gens = argv[1];
  Reading reading = ReadInteger(gens, args->numGens);
  if (reading == Reading::OutOfRange) return refuse("numGens", gens, "beyond the 64-bit integer range");
  if (args->numGens < 0) return refuse("numGens", gens, "the number of time steps must not be negative");

  const char* step = argv[2];
  reading = ReadReal(step, args->timeStep);
  if (reading == Reading::NotFinite) return refuse("timeStep", step, "not a finite number");
  if (reading == Reading::OutOfRange) return refuse("timeStep", step, "beyond the range of a double");

  const char* width = argv[3];
  double widthValue = 0;
  reading = ReadReal(width, widthValue);
  if (reading == Reading::NotFinite || reading == Reading::OutOfRange)
    return refuse("canvasWidth", width, "not a finite number");
  widthValue = std::trunc(widthValue);
  if (widthValue < 0) return refuse("canvasWidth", width, "a frame side must not be negative");
  if (widthValue >= kCanvasWidthLimit)
    return refuse("canvasWidth", width, "a GIF frame side must be below 65536 pixels");
  args->canvasWidth = static_cast<int64_t>(widthValue);

  const char* frequency = argv[4];
  reading = ReadInteger(frequency, args->imageFrequency);
  if (reading == Reading::OutOfRange)
    return refuse("imageFrequency", frequency, "beyond the 64-bit integer range");
  if (args->imageFrequency == 0)
    return refuse("imageFrequency", frequency, "every n-th state is drawn, so n must be a nonzero integer");
  return true;
}

}  // namespace ecosim

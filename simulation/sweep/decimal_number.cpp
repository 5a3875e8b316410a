#include "simulation/sweep/decimal_number.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ecosim::sweep {

bool ParseDecimal(std::string_view text, double& value) {
#if defined(__cpp_lib_to_chars)
  double read = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = read;
  return true;
#else
  // libc++ (up to version 19) reads no floating point with from_chars, so
  // strtod reads the field, once the forms that it takes and from_chars
  // refuses are refused first: leading blanks, a plus sign and hexadecimal.
  // strtod reports a subnormal result as out of range too, which from_chars
  // reads.
  if (text.empty() || text.front() == '+' || std::isspace(static_cast<unsigned char>(text.front())) ||
      text.find_first_of("xX") != std::string_view::npos)
    return false;
  const std::string field(text);  // NUL-terminated for strtod
  char* end = nullptr;
  errno = 0;
  const double read = std::strtod(field.c_str(), &end);
  const bool inRange = errno == 0 || (errno == ERANGE && read != 0 && std::isfinite(read));
  if (!inRange || end != field.c_str() + field.size()) return false;
  value = read;
  return true;
#endif
}

}  // namespace ecosim::sweep

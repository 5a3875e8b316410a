// Reading a whole field of a table as a double.
#pragma once

#include <string_view>

namespace ecosim::sweep {

// Reads all of `text` as a decimal double as std::from_chars reads one (an
// optional minus, digits with an optional point and exponent, or inf or nan);
// false, leaving `value` as it was, for anything else, for trailing
// characters, and for a value out of range.
bool ParseDecimal(std::string_view text, double& value);

}  // namespace ecosim::sweep

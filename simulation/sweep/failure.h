// How a verb of ecosim-sweep ends when something failed: one line on
// standard error naming the program and what went wrong, and status 1.
// The functions below the verbs return false with the reason in their
// `std::string* err`; the verb says it here.
#pragma once

#include <ostream>
#include <string>
#include <utility>

namespace ecosim::sweep {

inline constexpr int kFailed = 1;
// A command line or a plan's parameters refused: nothing was done.
inline constexpr int kRefused = 2;

inline int Fail(std::ostream& problems, const std::string& reason) {
  problems << "ecosim-sweep: " << reason << '\n';
  return kFailed;
}

// How a function below the verbs fails: `why` into its `err`, and false.
inline bool Refuse(std::string* err, std::string why) {
  *err = std::move(why);
  return false;
}

}  // namespace ecosim::sweep

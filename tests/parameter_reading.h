// ReadParameters' outcome as one value, for tests that compare it: whether
// the parameters were accepted, what they read to, and the refusal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulation/program/parameter_file.h"

namespace ecosim_test {

struct ParameterReading {
  bool accepted = false;
  ecosim::ModelParameters parameters;
  std::string error;
};

// A refusal always says why, and an acceptance says nothing.
inline ParameterReading ReadParametersOf(const std::string& file, const std::vector<std::string>& settings) {
  ParameterReading reading;
  reading.accepted = ecosim::ReadParameters(file, settings, &reading.parameters, &reading.error);
  EXPECT_EQ(reading.accepted, reading.error.empty()) << reading.error;
  return reading;
}

}  // namespace ecosim_test

// What every run of the program must show, complete or not: the console,
// the log and the GIF holding the same generations.
#pragma once

#include <gtest/gtest.h>

#include <regex>

#include "tests/gif_blocks.h"
#include "tests/program_runner.h"

namespace ecosim_test {

inline constexpr const char* kStart = "Starting Ecosystem Simulation!";
inline constexpr const char* kSaved = "Population data saved to population_log.csv";
inline constexpr const char* kDrawn = "GIF drawn!";
inline constexpr const char* kCompleted = "Ecosystem simulation completed!";
inline constexpr const char* kLog = "population_log.csv";
inline constexpr const char* kGif = "Animal_Sim.gif.out.gif";
inline constexpr const char* kLogHeader = "Generation,rabbit,sheep,deer,wolf,human,plant_mass";

// The numbers of one census line, in the text of the log's row.
inline std::string LogRowOfConsoleLine(const std::string& line) {
  static const std::regex census(
      R"(t=(\d+), rabbit=(\d+), sheep=(\d+), deer=(\d+), wolf=(\d+), human=(\d+), plants=(\d+\.\d\d|inf))");
  std::smatch m;
  if (!std::regex_match(line, m, census)) return "malformed census line: " + line;
  std::string row = m[1];
  for (int i = 2; i <= 7; ++i) {
    row += ',';
    row += m[i].str();
  }
  return row;
}

// Checks that the console, the log and the GIF hold the same generations,
// 0 to `last`, and that every frame of the GIF is one the frequency selects.
inline void ExpectAgreeingOutputs(const Outcome& outcome, const TempFolder& folder, int64_t last, int64_t frequency,
                                  const std::vector<std::string>& closing) {
  std::vector<std::string> out = Lines(outcome.out);
  ASSERT_EQ(out.size(), static_cast<size_t>(last + 2) + closing.size()) << outcome.out;
  EXPECT_EQ(out.front(), kStart);
  std::vector<std::string> log = Lines(ReadFile(folder.path() / kLog));
  ASSERT_EQ(log.size(), static_cast<size_t>(last + 2));
  EXPECT_EQ(log.front(), kLogHeader);
  for (int64_t g = 0; g <= last; ++g) {
    EXPECT_EQ(LogRowOfConsoleLine(out[g + 1]), log[g + 1]);
    EXPECT_EQ(out[g + 1].rfind("t=" + std::to_string(g) + ",", 0), 0u) << out[g + 1];
  }
  EXPECT_EQ(std::vector<std::string>(out.end() - static_cast<long>(closing.size()), out.end()), closing);
  GifSummary gif = ReadGifBlocks(ReadFile(folder.path() / kGif));
  EXPECT_TRUE(gif.wellFormed);
  EXPECT_EQ(gif.frames, last / frequency + 1);
}

}  // namespace ecosim_test

// Quoted and ShellQuote: what a message echoes stays on one line and shows
// every byte that could hide or steer, and what a shell is given comes back
// as the very same word.
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "text/quoting.h"

namespace ecosim {
namespace {

using namespace std::string_view_literals;

struct QuotedCase {
  std::string_view text;
  std::string_view quoted;
};

TEST(Quoted, EscapesWhatCouldSplitSteerOrHideAndKeepsOtherText) {
  const QuotedCase cases[] = {
      {"width", "\"width\""},
      {"", "\"\""},
      {"a b/c.toml", "\"a b/c.toml\""},
      {"two\nlines", "\"two\\x0alines\""},
      {"width\0.x"sv, "\"width\\x00.x\""},
      {"\x1b[31mred", "\"\\x1b[31mred\""},
      {"say \"hi\" \\ bye", "\"say \\x22hi\\x22 \\x5c bye\""},
      {"del\x7f", "\"del\\x7f\""},
      {"c1 \xc2\x9b", "\"c1 \\xc2\\x9b\""},                     // U+009B, the 8-bit CSI
      {"rlo \xe2\x80\xae" "cod.exe", "\"rlo \\xe2\\x80\\xaecod.exe\""},  // U+202E
      {"isolate \xe2\x81\xa6", "\"isolate \\xe2\\x81\\xa6\""},  // U+2066
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x90\xba", "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x90\xba\""},
      {"stray \xff", "\"stray \\xff\""},
      {"overlong \xc0\xaf", "\"overlong \\xc0\\xaf\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \\xed\\xa0\\x80\""},
      {"cut \xe4\xb8", "\"cut \\xe4\\xb8\""},
  };
  for (const QuotedCase& c : cases) EXPECT_EQ(Quoted(c.text), c.quoted) << c.quoted;
}

TEST(Quoted, CutsLongTextAtACharacterAndGivesItsLength) {
  const std::string exact(kMaxQuoted, 'k');
  EXPECT_EQ(Quoted(exact), "\"" + exact + "\"");

  const std::string huge(8 << 20, 'k');
  EXPECT_EQ(Quoted(huge), "\"" + std::string(kMaxQuoted, 'k') + "...\" (8388608 bytes)");

  // A three-byte character across the limit is left out whole.
  const std::string across = std::string(kMaxQuoted - 1, 'k') + "\xe4\xb8\xad" + "tail";
  EXPECT_EQ(Quoted(across), "\"" + std::string(kMaxQuoted - 1, 'k') + "...\" (" +
                                std::to_string(across.size()) + " bytes)");
}

// The shell is the oracle: it must read each quoted word back as the text.
std::string ThroughShell(const std::string& word) {
  const std::string command = "printf '%s' " + word;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(popen failed)";
  std::string out;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(ShellQuote, EveryTextComesBackFromTheShellAsOneWord) {
  const std::string texts[] = {"plain/path-1.5_x+y=z:w,v", "x;touch PWNED;", "a folder with spaces", "it's",
                               "'''", "$(uname -n) `id` $HOME ${x}", "glob*?[a]", "back\\slash", "tab\there",
                               "line\nbreak", "#comment", "~user", "-n", "&|<>(){}!"};
  for (const std::string& text : texts) EXPECT_EQ(ThroughShell(ShellQuote(text)), text) << text;
  EXPECT_EQ(ShellQuote("build/release/ecosim"), "build/release/ecosim");
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("x;y"), "'x;y'");
}

}  // namespace
}  // namespace ecosim

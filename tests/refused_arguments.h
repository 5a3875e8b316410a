// Command lines the program refuses, with the one line it gives for each:
// held once, for the parser's tests and for the built program's.
#pragma once

#include <string>
#include <vector>

namespace ecosim_test {

// Supplies two tables that pair a vector of arguments with the full text of the resulting error
// line, and a helper that renders such a vector for a test's trace. The first table holds
// positional arguments wrong in number or value; the second holds mostly option errors, whose text
// is joined from fragments its rows share. The messages are spelled out here, not taken from the
// parser, so a change of wording there has to be made here as well.
struct RefusedArguments {
  // Already split, so no shell quoting applies: "1\n2" in one row is a single argument with a
  // newline inside. An empty vector means no arguments at all, counted as 0 in the message.
  std::vector<std::string> args;
  // Held without a line end. A doubled backslash in the source is a single one in the text, so a
  // newline in an argument is expected as the four visible characters \x0a.
  std::string error;
};

// A row of four arguments has just one bad one, so its expected message does not depend on the
// order in which they are checked. Several values sit one step past a limit: 9223372036854775808
// is one above the largest signed 64-bit integer, -9223372036854775809 one below the smallest, and
// 65536 one above the largest 16-bit side.
inline const std::vector<RefusedArguments>& RefusedArgumentCases() {
  // As a static local of an inline function this is one object for the whole program, built on the
  // first call, so the returned reference stays good for later loops over it.
  static const std::vector<RefusedArguments> cases = {
      {{}, "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 0)"},
      {{"10", "0.5", "40"}, "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 3)"},
      {{"1", "2", "3", "4", "5"}, "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 5)"},
      {{"-1", "0.5", "400", "10"}, "ecosim: invalid numGens \"-1\": the number of time steps must not be negative"},
      {{"9223372036854775808", "0.5", "400", "10"},
       "ecosim: invalid numGens \"9223372036854775808\": beyond the 64-bit integer range"},
      {{"-9223372036854775809", "0.5", "40", "5"},
       "ecosim: invalid numGens \"-9223372036854775809\": beyond the 64-bit integer range"},
      {{"10", "inf", "400", "10"}, "ecosim: invalid timeStep \"inf\": not a finite number"},
      {{"10", "-Infinity", "40", "5"}, "ecosim: invalid timeStep \"-Infinity\": not a finite number"},
      {{"10", "-NaN", "400", "10"}, "ecosim: invalid timeStep \"-NaN\": not a finite number"},
      {{"10", "1e309", "400", "10"}, "ecosim: invalid timeStep \"1e309\": beyond the range of a double"},
      {{"10", "0.5", "Infinity", "10"}, "ecosim: invalid canvasWidth \"Infinity\": not a finite number"},
      {{"10", "0.5", "NaN", "5"}, "ecosim: invalid canvasWidth \"NaN\": not a finite number"},
      {{"10", "0.5", "1e400", "5"}, "ecosim: invalid canvasWidth \"1e400\": not a finite number"},
      {{"10", "0.5", "-1", "10"}, "ecosim: invalid canvasWidth \"-1\": a frame side must not be negative"},
      {{"10", "0.5", "65536", "10"},
       "ecosim: invalid canvasWidth \"65536\": a GIF frame side must be below 65536 pixels"},
      {{"10", "0.5", "400", "0"},
       "ecosim: invalid imageFrequency \"0\": every n-th state is drawn, so n must be a nonzero integer"},
      {{"10", "0.5", "400", "ten"},
       "ecosim: invalid imageFrequency \"ten\": every n-th state is drawn, so n must be a nonzero integer"},
      {{"10", "0.5", "40", "99999999999999999999"},
       "ecosim: invalid imageFrequency \"99999999999999999999\": beyond the 64-bit integer range"},
      {{"10", "0.5", "400", "-9223372036854775809"},
       "ecosim: invalid imageFrequency \"-9223372036854775809\": beyond the 64-bit integer range"},
      {{"10", "0.5", "400", "1\n2"},
       "ecosim: invalid imageFrequency \"1\\x0a2\": every n-th state is drawn, so n must be a nonzero integer"},
  };
  return cases;
}

// Lines refused for their options, among valid positional arguments. The
// refusal of an option wins over --help, and "--" makes what follows it
// positional, options and negative numbers alike.
inline const std::vector<RefusedArguments>& RefusedOptionCases() {
  // The range texts start with a colon because they follow directly on the echoed value's closing
  // quote, and they stand before the table because its initializer reads them. This range ends at
  // 2^64 - 1, which the row with 18446744073709551616 passes by one; "+5" is refused for its sign,
  // not its size.
  static const std::string seedRange = ": a seed is a decimal integer from 0 to 18446744073709551615";
  // Closes each refusal of an option. The last three rows go without it, since their options are
  // accepted and the positional arguments fail.
  static const std::string seeHelp = " (see ecosim --help)";
  // Shared by --jobs and -j, as the message names the spelling that was typed. The rows with 0 and
  // 1025 lie one step outside either end.
  static const std::string jobsRange = ": a thread count is an integer from 1 to 1024";
  // The GIF's 16-bit fields.
  static const std::string delayRange =
      ": a GIF's frame delay is a whole number of hundredths of a second from 0 to 65535";
  // Here 0 is in range, unlike for the thread count above.
  static const std::string loopRange = ": a GIF's loop count is a whole number from 0 to 65535";
  // Ends at 2^63 - 1, which the row with 9223372036854775808 passes by one.
  static const std::string everyRange = ": K is a whole number of generations from 1 to 9223372036854775807";
  // Used for a setting with no equals sign and for one whose key is just a space.
  static const std::string settingForm = ": a setting is KEY=VALUE, such as species.wolf.GrowthRate=-0.02";
  // An unknown option is echoed without its value: "--bogus=1" is named as "--bogus" and "-e5" as
  // "-e". An option that needs a value takes the next word even if it starts with a dash, so "-j",
  // "-2" is a bad count and not a second option. A shortened name that fits several options is
  // refused as ambiguous, as "--se" is for --seed and --set. Among positional arguments "-inf" and
  // "-5" are read as numbers, not options.
  static const std::vector<RefusedArguments> cases = {
      {{"--bogus", "2", "0.5", "20", "1"}, "ecosim: unknown option \"--bogus\"" + seeHelp},
      {{"2", "0.5", "--bogus=1", "20", "1"}, "ecosim: unknown option \"--bogus\"" + seeHelp},
      {{"2", "0.5", "20", "1", "-x"}, "ecosim: unknown option \"-x\"" + seeHelp},
      {{"-e5", "2", "0.5", "20", "1"}, "ecosim: unknown option \"-e\"" + seeHelp},
      {{"--help", "--bogus", "2", "0.5", "20", "1"}, "ecosim: unknown option \"--bogus\"" + seeHelp},
      {{"2", "0.5", "20", "1", "--seed"}, "ecosim: option --seed needs a value N" + seeHelp},
      {{"2", "0.5", "20", "1", "-o"}, "ecosim: option -o needs a value DIR" + seeHelp},
      {{"--seed", "abc", "2", "0.5", "20", "1"}, "ecosim: invalid --seed \"abc\"" + seedRange + seeHelp},
      {{"--seed=-1", "2", "0.5", "20", "1"}, "ecosim: invalid --seed \"-1\"" + seedRange + seeHelp},
      {{"--seed", "+5", "2", "0.5", "20", "1"}, "ecosim: invalid --seed \"+5\"" + seedRange + seeHelp},
      {{"--seed=", "2", "0.5", "20", "1"}, "ecosim: invalid --seed \"\"" + seedRange + seeHelp},
      {{"--seed", "18446744073709551616", "2", "0.5", "20", "1"},
       "ecosim: invalid --seed \"18446744073709551616\"" + seedRange + seeHelp},
      {{"-o", "", "2", "0.5", "20", "1"}, "ecosim: invalid -o \"\": a folder name must not be empty" + seeHelp},
      {{"--no-progress=yes", "2", "0.5", "20", "1"}, "ecosim: option --no-progress takes no value" + seeHelp},
      {{"--plot=yes", "2", "0.5", "20", "1"}, "ecosim: option --plot takes no value" + seeHelp},
      {{"--delay", "65536", "2", "0.5", "20", "1"}, "ecosim: invalid --delay \"65536\"" + delayRange + seeHelp},
      {{"--delay=-1", "2", "0.5", "20", "1"}, "ecosim: invalid --delay \"-1\"" + delayRange + seeHelp},
      {{"--delay", "1.5", "2", "0.5", "20", "1"}, "ecosim: invalid --delay \"1.5\"" + delayRange + seeHelp},
      {{"--delay=", "2", "0.5", "20", "1"}, "ecosim: invalid --delay \"\"" + delayRange + seeHelp},
      {{"--loop", "70000", "2", "0.5", "20", "1"}, "ecosim: invalid --loop \"70000\"" + loopRange + seeHelp},
      {{"--loop", "+3", "2", "0.5", "20", "1"}, "ecosim: invalid --loop \"+3\"" + loopRange + seeHelp},
      {{"2", "0.5", "20", "1", "-j"}, "ecosim: option -j needs a value N" + seeHelp},
      {{"--jobs", "0", "2", "0.5", "20", "1"}, "ecosim: invalid --jobs \"0\"" + jobsRange + seeHelp},
      {{"-j", "-2", "2", "0.5", "20", "1"}, "ecosim: invalid -j \"-2\"" + jobsRange + seeHelp},
      {{"--jobs=1025", "2", "0.5", "20", "1"}, "ecosim: invalid --jobs \"1025\"" + jobsRange + seeHelp},
      {{"-j2.5", "2", "0.5", "20", "1"}, "ecosim: invalid -j \"2.5\"" + jobsRange + seeHelp},
      {{"--jobs", "two", "2", "0.5", "20", "1"}, "ecosim: invalid --jobs \"two\"" + jobsRange + seeHelp},
      {{"--families", "0", "2", "0.5", "20", "1"}, "ecosim: invalid --families \"0\"" + everyRange + seeHelp},
      {{"--families=-3", "2", "0.5", "20", "1"}, "ecosim: invalid --families \"-3\"" + everyRange + seeHelp},
      {{"--families", "1.5", "2", "0.5", "20", "1"}, "ecosim: invalid --families \"1.5\"" + everyRange + seeHelp},
      {{"--families", "+3", "2", "0.5", "20", "1"}, "ecosim: invalid --families \"+3\"" + everyRange + seeHelp},
      {{"--families=", "2", "0.5", "20", "1"}, "ecosim: invalid --families \"\"" + everyRange + seeHelp},
      {{"--families", "9223372036854775808", "2", "0.5", "20", "1"},
       "ecosim: invalid --families \"9223372036854775808\"" + everyRange + seeHelp},
      {{"2", "0.5", "20", "1", "--families"}, "ecosim: option --families needs a value K" + seeHelp},
      {{"--events=yes", "2", "0.5", "20", "1"}, "ecosim: option --events takes no value" + seeHelp},
      // --delay and --demography share "--de".
      {{"--de", "1", "2", "0.5", "20", "1"}, "ecosim: ambiguous option \"--de\"" + seeHelp},
      // --plot, --progress, --params and --print-params share "--p", and the last two "--pr".
      {{"--p", "2", "0.5", "20", "1"}, "ecosim: ambiguous option \"--p\"" + seeHelp},
      {{"--pr", "2", "0.5", "20", "1"}, "ecosim: ambiguous option \"--pr\"" + seeHelp},
      {{"--se", "1", "2", "0.5", "20", "1"}, "ecosim: ambiguous option \"--se\"" + seeHelp},
      {{"--params=", "2", "0.5", "20", "1"}, "ecosim: invalid --params \"\": a file name must not be empty" + seeHelp},
      {{"2", "0.5", "20", "1", "--params"}, "ecosim: option --params needs a value FILE" + seeHelp},
      {{"--params", "a.toml", "2", "0.5", "20", "1", "--params=b.toml"},
       "ecosim: invalid --params \"b.toml\": one parameter file is read, and \"a.toml\" came first; change single "
       "values with --set" + seeHelp},
      {{"--set", "species.wolf.GrowthRate", "2", "0.5", "20", "1"},
       "ecosim: invalid --set \"species.wolf.GrowthRate\"" + settingForm + seeHelp},
      {{"--set", " =1", "2", "0.5", "20", "1"}, "ecosim: invalid --set \" =1\"" + settingForm + seeHelp},
      {{"--print-params=yes"}, "ecosim: option --print-params takes no value" + seeHelp},
      {{"--", "2", "0.5", "20", "1", "--seed"},
       "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 5)"},
      {{"2", "-inf", "20", "1"}, "ecosim: invalid timeStep \"-inf\": not a finite number"},
      {{"--seed", "1", "-5", "0.5", "20", "1"},
       "ecosim: invalid numGens \"-5\": the number of time steps must not be negative"},
  };
  return cases;
}

// The command line as one line of a test's trace.
inline std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  // The brackets keep empty arguments and inner spaces visible: "-o", "", "2" becomes [-o][][2],
  // and an empty list gives an empty string.
  for (const std::string& arg : args) shown += "[" + arg + "]";
  return shown;
}

}  // namespace ecosim_test

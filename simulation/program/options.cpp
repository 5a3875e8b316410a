/*
 * Turns the command line into options, an action and the run's arguments, and builds the help and
 * version texts. One table of options drives both the parsing and the option list of the help. The
 * reader walks the words once, looks each option up in the table and lets its row's function check
 * and store the value. The remaining words are parsed as arguments after the last word, and only
 * if nothing was refused and the action is still a run. The first refusal ends the reading with
 * one message. Parameter files and settings are only noted here, not opened.
 */
#include "simulation/program/options.h"
#include "text/quoting.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef ECOSIM_VERSION
// A build that defines ECOSIM_VERSION must define it as a string with its quotes, because
// VersionLine appends it to a std::string.
#define ECOSIM_VERSION "unknown"
#endif

namespace ecosim {
namespace {

constexpr const char* kSeeHelp = " (see ecosim --help)";

// Stores an option's value. False, with `*why` set, when the value is
// refused.
using ApplyOption = bool (*)(Options& options, std::string_view value, std::string* why);

// One row of kOptions. Reader::Apply reads action only when apply is nullptr, so a row needs
// either an apply function or an action other than Run; with neither, the option would be accepted
// and do nothing.
struct OptionSpec {
  const char* name;       // the long form, without "--"
  char shortName;         // 0 when there is none
  const char* valueName;  // nullptr for an option that takes no value
  const char* help;
  ApplyOption apply;      // nullptr for the options that act instead of a run
  CommandLine::Action action = CommandLine::Action::Run;
};

bool RefuseValue(std::string* why, std::string reason) {
  *why = std::move(reason);
  return false;
}

bool ApplySeed(Options& options, std::string_view value, std::string* why) {
  uint64_t seed = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
  bool digitsOnly = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  // from_chars stops at the first character it cannot use, so end must reach the end of the value:
  // 12x leaves end at the x and is refused. A number past 64 bits comes back as an error, not
  // wrapped.
  if (!digitsOnly || error != std::errc() || end != value.data() + value.size())
    return RefuseValue(why, "a seed is a decimal integer from 0 to 18446744073709551615");
  // Stored only once every check has passed, so a refused value leaves the option as it was. A
  // repeated --seed replaces the earlier one.
  options.seed = seed;
  return true;
}

bool ApplyOutputDir(Options& options, std::string_view value, std::string* why) {
  if (value.empty()) return RefuseValue(why, "a folder name must not be empty");
  options.outputDir = value;
  return true;
}

// The GIF's 16-bit fields: a decimal integer from 0 to 65535.
bool ApplySixteenBits(uint16_t& field, std::string_view value, const char* refusal, std::string* why) {
  // Read into a wider type than the field, so that 65536 is seen and refused by the range check; a
  // cast first would have turned it into 0.
  unsigned number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  bool digitsOnly = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digitsOnly || error != std::errc() || end != value.data() + value.size() || number > 65535)
    return RefuseValue(why, refusal);
  field = static_cast<uint16_t>(number);
  return true;
}

bool ApplyDelay(Options& options, std::string_view value, std::string* why) {
  return ApplySixteenBits(options.delayHundredths, value,
                          "a GIF's frame delay is a whole number of hundredths of a second from 0 to 65535", why);
}

bool ApplyLoop(Options& options, std::string_view value, std::string* why) {
  return ApplySixteenBits(options.loopCount, value, "a GIF's loop count is a whole number from 0 to 65535", why);
}

bool DrawPlot(Options& options, std::string_view, std::string*) {
  options.plot = true;
  return true;
}

bool DrawLabels(Options& options, std::string_view, std::string*) {
  options.label = true;
  return true;
}

bool DrawPlants(Options& options, std::string_view, std::string*) {
  options.drawPlants = true;
  return true;
}

bool ApplyJobs(Options& options, std::string_view value, std::string* why) {
  int jobs = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  // The signed type lets -1 be read and then refused by the range; empty text fails in from_chars
  // itself. The message follows kMaxJobs, but the help text of --jobs spells its upper bound out,
  // so the two have to be changed together.
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1 ||
      jobs > kMaxJobs)
    return RefuseValue(why, "a thread count is an integer from 1 to " + std::to_string(kMaxJobs));
  options.jobs = jobs;
  return true;
}

// One file: with two, a value of the first the second left out would be
// used or not depending on a rule nobody remembers. Single values go with
// --set, which are applied in order.
bool ApplyParameterFile(Options& options, std::string_view value, std::string* why) {
  // An empty parameterFile stands for none given, so an empty name must be refused here or the
  // check for a second file would miss it.
  if (value.empty()) return RefuseValue(why, "a file name must not be empty");
  if (!options.parameterFile.empty()) {
    return RefuseValue(why, "one parameter file is read, and " + Quoted(options.parameterFile) +
                                " came first; change single values with --set");
  }
  options.parameterFile = value;
  return true;
}

// The setting itself is read with the file, after the whole line.
bool ApplySetting(Options& options, std::string_view value, std::string* why) {
  // Something other than blanks must stand before the first equals sign. In =5 the first such
  // character is at 1 and the sign at 0, so it is refused; a=1 has 0 against 1 and passes. An
  // empty value, as in a=, passes here as well.
  if (value.find('=') == std::string_view::npos || value.find_first_not_of(" \t=") >= value.find('='))
    return RefuseValue(why, "a setting is KEY=VALUE, such as species.wolf.GrowthRate=-0.02");
  // Appended, not replaced, because the settings are applied in the order given.
  options.settings.emplace_back(value);
  return true;
}

bool ApplyRunRecord(Options& options, std::string_view value, std::string* why) {
  if (value.empty()) return RefuseValue(why, "a file name must not be empty");
  options.runRecord = value;
  return true;
}

bool WriteDemography(Options& options, std::string_view, std::string*) {
  options.demography = true;
  return true;
}

bool WriteEvents(Options& options, std::string_view, std::string*) {
  options.events = true;
  return true;
}

bool ApplyFamiliesEvery(Options& options, std::string_view value, std::string* why) {
  int64_t every = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), every);
  const bool digitsOnly = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  // The upper bound in the message is the largest int64_t, beyond which from_chars reports an
  // error.
  if (!digitsOnly || error != std::errc() || end != value.data() + value.size() || every < 1)
    return RefuseValue(why, "K is a whole number of generations from 1 to 9223372036854775807");
  options.familiesEvery = every;
  return true;
}

bool ApplyServe(Options& options, std::string_view value, std::string* why) {
  serve::ListenAddress address;
  // The parser gets why itself, so the reason for a refusal is in its words, and options.serve is
  // left unchanged.
  if (!serve::ParseListenAddress(value, &address, why)) return false;
  options.serve = address;
  return true;
}

// --progress and --no-progress write the same field, so the later one on the line wins.
bool ShowProgress(Options& options, std::string_view, std::string*) {
  options.progress = ProgressMode::Always;
  return true;
}

bool HideProgress(Options& options, std::string_view, std::string*) {
  options.progress = ProgressMode::Never;
  return true;
}

// Help texts hold their own line breaks; the help indents the lines after
// the first under the first.
const OptionSpec kOptions[] = {
    {"seed", 0, "N",
     "start the random source from N (0 to 2^64-1): the same\n"
     "seed and arguments replay the same run; without it each\n"
     "run draws a fresh seed",
     ApplySeed},
    {"output-dir", 'o', "DIR",
     "write the output files into DIR, created with its\n"
     "parents when missing",
     ApplyOutputDir},
    {"jobs", 'j', "N",
     "use N threads, from 1 to 1024 (default: the cores this\n"
     "process may use); every output is the same for every N",
     ApplyJobs},
    {"progress", 0, nullptr,
     "show progress on any standard error: a line rewritten\n"
     "in place on a terminal (the default there), else plain\n"
     "lines at the start, every five seconds and at the end",
     ShowProgress},
    {"no-progress", 0, nullptr, "never show progress", HideProgress},
    {"plot", 0, nullptr, "also draw the census as population_plot.svg beside\n"
     "the log", DrawPlot},
    {"label", 0, nullptr,
     "print the generation, the weather and a legend of the\n"
     "glyphs in a corner of each frame",
     DrawLabels},
    {"draw-plants", 0, nullptr,
     "draw the plants in the frames, as green discs whose\n"
     "area grows with their mass",
     DrawPlants},
    {"delay", 0, "CS", "show each GIF frame for CS hundredths of a second\n"
     "(0 to 65535, default 1)", ApplyDelay},
    {"loop", 0, "N", "play the GIF N times, 0 for ever (0 to 65535,\n"
     "default 10)", ApplyLoop},
    {"params", 0, "FILE",
     "read the model's parameters from the TOML file FILE;\n"
     "keys left out keep their defaults. The run writes the\n"
     "parameters it used to parameters.toml beside the log",
     ApplyParameterFile},
    {"set", 0, "KEY=VALUE",
     "set one parameter, after --params (repeatable, applied\n"
     "in order): --set species.wolf.GrowthRate=-0.02",
     ApplySetting},
    {"run-record", 0, "FILE",
     "write a record of the run to FILE for programs to read\n"
     "(TOML): its seed, replay command, how it ended, its\n"
     "generations and exit status",
     ApplyRunRecord},
    {"demography", 0, nullptr,
     "also write demography.csv: per generation and species,\n"
     "the heads gained, lost and moved, the families that\n"
     "appeared, merged and died, and the expected change\n"
     "from each part of the growth rate",
     WriteDemography},
    {"events", 0, nullptr,
     "also write events.csv: every split, merger and death\n"
     "of a family, with its id, place and heads",
     WriteEvents},
    {"families", 0, "K",
     "also write families.csv: every family of every K-th\n"
     "generation (0, K, 2K, ...), with its id, parent,\n"
     "heads, place, speed and age",
     ApplyFamiliesEvery},
    {"serve", 0, "[ADDR:]PORT",
     "show the run live on a page served at ADDR (default\n"
     "127.0.0.1) and PORT (0: a free one, printed): the world,\n"
     "the census, controls, and the parameters to change for\n"
     "a new run. The run starts paused",
     ApplyServe},
    {"print-params", 0, nullptr,
     "print the parameter file (the defaults, or those of\n"
     "--params and --set), each key with its meaning and\n"
     "range, and exit",
     nullptr, CommandLine::Action::PrintParameters},
    {"help", 'h', nullptr, "print this help and exit", nullptr, CommandLine::Action::Help},
    {"version", 0, nullptr, "print the name and version and exit", nullptr, CommandLine::Action::Version},
};

// An exact name, or as in GNU getopt_long any prefix of exactly one name
// ("--out" for "--output-dir"). `ambiguous` is set when several names
// start with the prefix.
const OptionSpec* FindLong(std::string_view name, bool& ambiguous) {
  // An exact name returns at once, even when it starts other names, and leaves ambiguous as the
  // caller set it. Otherwise matches are counted: se starts seed, set and serve, so it is
  // ambiguous, while pro starts only progress and finds it.
  const OptionSpec* found = nullptr;
  int matches = 0;
  for (const OptionSpec& spec : kOptions) {
    std::string_view full = spec.name;
    if (name == full) return &spec;
    // An empty name, as in --=x, would be a prefix of every option; it is kept out and so reported
    // as unknown, not ambiguous.
    if (!name.empty() && full.starts_with(name)) {
      found = &spec;
      ++matches;
    }
  }
  ambiguous = matches > 1;
  return matches == 1 ? found : nullptr;
}

const OptionSpec* FindShort(char name) {
  for (const OptionSpec& spec : kOptions)
    if (spec.shortName != 0 && name == spec.shortName) return &spec;
  return nullptr;
}

// Reads the words of argv one by one into options and positionals.
class Reader {
 public:
  Reader(int argc, const char* const* argv, CommandLine& line, std::string& err)
      : argc_(argc), argv_(argv), line_(line), err_(err) {}

  bool Read() {
    // Laid out like argv, with the program name at index 0, since ParseArguments takes a count and
    // an array of that shape. The name is filled in even when argc is 0.
    std::vector<const char*> positionals = {argc_ > 0 ? argv_[0] : "ecosim"};
    bool optionsEnded = false;
    // next_ also moves inside ReadLong and ReadShorts, when an option takes the following word as
    // its value, so a pass may consume two words.
    for (next_ = 1; next_ < argc_ && !refused_;) {
      std::string_view word = argv_[next_++];
      // Asked before the tests for dashes, so that a word IsPositionalValue accepts is not taken
      // for an option. Once -- has ended the options every word lands here, a second -- included.
      if (optionsEnded || IsPositionalValue(word)) {
        positionals.push_back(word.data());
      } else if (word == "--") {
        optionsEnded = true;
      } else if (word.starts_with("--")) {
        ReadLong(word.substr(2));
      } else {
        ReadShorts(word.substr(1));
      }
    }
    // A refusal overrides an action seen before it: --help --bogus must fail, not print the help.
    if (refused_) {
      line_.action = CommandLine::Action::Run;
      return false;
    }
    // The other actions need no arguments, so the positionals collected are ignored; the options
    // on the line were still checked.
    if (line_.action != CommandLine::Action::Run) return true;
    return ParseArguments(static_cast<int>(positionals.size()), positionals.data(), &line_.args, &err_);
  }

 private:
  // The value is what follows the first equals sign, or else the next word whatever it looks like:
  // --set=a=1 gives a=1, and --seed --plot offers --plot as the seed, which ApplySeed refuses.
  void ReadLong(std::string_view word) {
    size_t equals = word.find('=');
    std::string_view name = word.substr(0, equals);
    bool ambiguous = false;
    const OptionSpec* spec = FindLong(name, ambiguous);
    // Messages about a name that was not resolved quote what was typed; the later ones use the
    // full name, so --out is reported as --output-dir.
    std::string given = Quoted(std::string("--").append(name));
    if (ambiguous) return Refuse("ambiguous option " + given);
    if (!spec) return Refuse("unknown option " + given);
    std::string shown = std::string("--") + spec->name;
    if (!spec->valueName) {
      if (equals != std::string_view::npos) return Refuse("option " + shown + " takes no value");
      return Apply(*spec, shown, {});
    }
    if (equals != std::string_view::npos) return Apply(*spec, shown, word.substr(equals + 1));
    if (next_ >= argc_) return Refuse("option " + shown + " needs a value " + spec->valueName);
    Apply(*spec, shown, argv_[next_++]);
  }

  // "-h", "-o DIR", "-oDIR"; flags may be grouped ("-hx").
  void ReadShorts(std::string_view letters) {
    // Goes on past an option without a value, so -hj4 asks for help and sets jobs to 4. An option
    // with a value takes the rest of the word as it stands, or the next word when nothing is left.
    for (size_t i = 0; i < letters.size() && !refused_; ++i) {
      const OptionSpec* spec = FindShort(letters[i]);
      if (!spec) return Refuse("unknown option " + Quoted(std::string("-") + letters[i]));
      std::string shown = std::string("-") + letters[i];
      if (!spec->valueName) {
        Apply(*spec, shown, {});
        continue;
      }
      if (i + 1 < letters.size()) return Apply(*spec, shown, letters.substr(i + 1));
      if (next_ >= argc_) return Refuse("option " + shown + " needs a value " + spec->valueName);
      return Apply(*spec, shown, argv_[next_++]);
    }
  }

  void Apply(const OptionSpec& spec, const std::string& shown, std::string_view value) {
    if (!spec.apply) {
      // The greatest action wins, so the result does not depend on the order of the options. Run
      // has to stay the lowest enumerator, or the default would hide the action asked for.
      line_.action = std::max(line_.action, spec.action);
      return;
    }
    std::string why;
    if (!spec.apply(line_.options, value, &why)) Refuse("invalid " + shown + " " + Quoted(value) + ": " + why);
  }

  void Refuse(const std::string& what) {
    err_ = "ecosim: " + what + kSeeHelp;
    refused_ = true;
  }

  int argc_;
  const char* const* argv_;
  // The first word not yet read. Read steps past a word before handing it on, so an option finds
  // its value here.
  int next_ = 1;
  CommandLine& line_;
  std::string& err_;
  bool refused_ = false;
};

// One entry per option: its forms, then its help in a column of its own.
std::string OptionLines() {
  constexpr size_t kHelpColumn = 24;
  std::string lines;
  for (const OptionSpec& spec : kOptions) {
    std::string form = "  ";
    form += spec.shortName ? std::string("-") + spec.shortName + ", " : "    ";
    form += std::string("--") + spec.name;
    if (spec.valueName) form += std::string(" ") + spec.valueName;
    // At least two spaces part the form from its help. The form of --seed is 14 characters wide
    // and is padded to 24; that of --serve is 25 wide and gets 27, so its first help line starts
    // further right than those below it.
    form.resize(std::max(form.size() + 2, kHelpColumn), ' ');
    for (char c : std::string_view(spec.help)) form += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
    lines += form + "\n";
  }
  return lines;
}

}  // namespace

// Starts from a default CommandLine, so nothing of an earlier parse remains. Neither line nor err
// may be null. After a refusal, line still holds the options applied before it.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* err) {
  *line = {};
  return Reader(argc, argv, *line, *err).Read();
}

std::string VersionLine() { return std::string("ecosim ") + ECOSIM_VERSION + "\n"; }

std::string HelpText() {
  // Only the option list comes from kOptions, so a new option appears by itself. Its output file,
  // or a new exit status, has to be added to this text by hand.
  return "usage: ecosim [options] numGens timeStep canvasWidth imageFrequency\n"
         "\n"
         "Simulates a small two-dimensional ecosystem (rabbits, sheep and deer as prey,\n"
         "wolves as predators, humans, and plants around a lake), prints one census line\n"
         "per generation, writes the census to population_log.csv and draws the run as\n"
         "the animated GIF Animal_Sim.gif.out.gif.\n"
         "\n"
         "Arguments:\n"
         "  numGens         time steps to run, an integer from 0 to 2^63-1\n"
         "  timeStep        length of one time step, a finite decimal real\n"
         "  canvasWidth     side of each frame in pixels, a real truncated toward zero,\n"
         "                  from 0 to 65535\n"
         "  imageFrequency  every imageFrequency-th generation becomes a frame, a nonzero\n"
         "                  integer (a negative one draws as its absolute value)\n"
         "Text that is not a number reads as 0. A negative number is always a value,\n"
         "never an option.\n"
         "\n"
         "Options (before, between or after the arguments; -- ends them):\n" +
         OptionLines() +
         "\n"
         "Outputs:\n"
         "  standard output         \"Starting Ecosystem Simulation!\", one census line per\n"
         "                          generation, then what was saved and drawn\n"
         "  population_log.csv      the census as CSV, one row per generation\n"
         "  Animal_Sim.gif.out.gif  the animation, one frame per drawn generation\n"
         "  population_plot.svg     with --plot: the census as a plot\n"
         "  parameters.toml         with --params or --set: the run's parameters and the\n"
         "                          command that replays it\n"
         "  FILE of --run-record    how the run ended, for programs that run ecosim;\n"
         "                          the name as given, not put into --output-dir\n"
         "  demography.csv          with --demography: why each species' count changed\n"
         "  events.csv              with --events: the families' splits, mergers, deaths\n"
         "  families.csv            with --families K: the families of every K-th\n"
         "                          generation\n"
         "The files go to the current folder, or to the folder of --output-dir.\n"
         "Errors, and the progress line, go to standard error.\n"
         "\n"
         "Exit status:\n"
         "  0  the run completed\n"
         "  1  an output could not be created or written\n"
         "  2  the command line or a parameter was refused; nothing ran and no file was\n"
         "     created\n"
         "  3  a head count passed the 64-bit range: the run diverged, its outputs hold\n"
         "     the generations before, and the message names the seed that replays it\n"
         "  4  memory ran out, or the next time step's families would not fit in the\n"
         "     memory left: the outputs hold the generations before, as for 3\n"
         "  130  interrupted by SIGINT (Ctrl-C), 129 by SIGHUP, 143 by SIGTERM: the\n"
         "       previous outputs are left untouched\n"
         "Where several apply, 4 wins over 1 and 1 over 3, and each is told on\n"
         "standard error.\n"
         "\n"
         "Examples:\n"
         "  ecosim 200 0.5 400 10\n"
         "      200 steps of 0.5, a 400-pixel frame every 10th generation\n"
         "  ecosim --seed 42 -o runs/42 1000 0.1 200 50\n"
         "      a run that replays exactly, with its outputs in runs/42\n"
         "  ecosim --set species.wolf.GrowthRate=-0.02 -o runs/slow 200 0.5 400 10\n"
         "      wolves that breed more slowly; runs/slow/parameters.toml replays it\n"
         "\n"
         "Many runs (seeds and argument grids) are planned, run and collected by\n"
         "ecosim-sweep. The manual pages ecosim(1) and ecosim-sweep(1) say the same as\n"
         "the help texts (man ecosim, once installed).\n";
}

}  // namespace ecosim

/*
 * Turns the command line into a SweepCommand and writes the help text from the same table of
 * options. ParseSweepCommand settles the verb and folder, then ParseOptions looks each word up in
 * kOptions under that verb and calls the entry's apply function, which checks one value and stores
 * it. Only when all options are in does CheckCombination judge them together, so they may come in
 * any order. The first refusal ends the parse with one line in `err`, and the command is then not
 * to be used.
 */
#include "simulation/sweep/options.h"

#include "simulation/sweep/failure.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "simulation/sweep/slurm_engine.h"
#include "simulation/sweep/swept_parameter.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

struct VerbName {
  const char* name;
  Verb verb;
};
// Help and Version have no entry because they are asked for with --help and --version, which
// ParseSweepCommand handles before it searches here. The unknown-verb refusal spells these names
// out again, so a new verb must be added there too.
constexpr VerbName kVerbs[] = {
    {"plan", Verb::Plan}, {"run", Verb::Run}, {"collect", Verb::Collect}, {"plot", Verb::Plot},
    {"analyze", Verb::Analyze}};

std::string NameOf(Verb verb) {
  for (const VerbName& v : kVerbs)
    if (v.verb == verb) return v.name;
  // Reached for Help and Version, which have no name in the table.
  return "";
}

std::string NameOf(Engine engine) { return engine == Engine::Parallel ? "parallel" : "slurm"; }

// What an option's value sets; false, with why the value is refused in
// `err`, when it is not taken.
using ApplyOption = bool (*)(SweepCommand& command, const std::string& name, const std::string& value,
                             std::string* err);

// One option of one verb. The parser takes no other and --help lists these
// (OptionLines), so the help cannot leave out an option the program takes.
struct OptionSpec {
  // A name may stand once under each of several verbs and mean something else there: plan's
  // --design takes a method, analyze's --design takes a file.
  Verb verb;
  std::optional<Engine> engine;  // set for an option of one engine only
  const char* name;
  const char* valueName;  // nullptr for a flag
  const char* help;       // lines broken with '\n'
  // Gets the option's name as well as its value, so that one function can serve several options
  // and choose the field by name.
  ApplyOption apply;
};

// The lists every plan needs, one value each per run.
struct PlanList {
  const char* name;
  ValueKind kind;
  // A pointer to member, so that the parser and the checks can loop over the lists and reach each
  // one as command.plan.*list.list.
  ValueList PlanLists::*list;
  const char* example;
};
// The order here is the order in which CheckCombination looks for missing lists, so a bare plan is
// told about --seeds first.
constexpr PlanList kPlanLists[] = {
    {"--seeds", ValueKind::Seed, &PlanLists::seeds, "--seeds 1-1000"},
    {"--steps", ValueKind::Steps, &PlanLists::numGens, "--steps 300"},
    {"--time-step", ValueKind::TimeStep, &PlanLists::timeSteps, "--time-step 0.1,0.2,0.5"},
    {"--canvas", ValueKind::CanvasWidth, &PlanLists::canvasWidths, "--canvas 0"},
    {"--frequency", ValueKind::ImageFrequency, &PlanLists::imageFrequencies, "--frequency 1000"},
};

// The search result is used without a test against the end. That holds because the options that
// name this function in kOptions all have an entry in kPlanLists; an option added to one table
// needs its entry in the other.
bool ApplyPlanList(SweepCommand& command, const std::string& name, const std::string& value, std::string* err) {
  const PlanList& list =
      *std::find_if(std::begin(kPlanLists), std::end(kPlanLists), [&](const PlanList& l) { return name == l.name; });
  std::string why;
  if (!ParseValueList(value, list.kind, &(command.plan.*list.list), &why)) {
    return Refuse(err, "invalid " + name + " " + Quoted(value) + ": " + why);
  }
  return true;
}

// "--set KEY=LIST": one swept parameter, after those given before it.
bool ApplySet(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  // Split at the first '=', so any later one belongs to the list.
  // "species.wolf.GrowthRate=-0.02,0" gives the key "species.wolf.GrowthRate" and the list
  // "-0.02,0".
  size_t equals = value.find('=');
  if (equals == std::string::npos) {
    return Refuse(err,
                  "--set " + Quoted(value) + " is not KEY=LIST (for example --set species.wolf.GrowthRate=-0.02,0)");
  }
  SweptParameter parameter{value.substr(0, equals), {}};
  std::string why;
  if (!CheckParameterKey(parameter.key, &why)) return Refuse(err, "invalid --set " + Quoted(value) + ": " + why);
  // Keys are compared as written. A key given twice is refused because each entry is a swept
  // parameter of its own, and one run cannot take two values for the same key.
  for (const SweptParameter& before : command.plan.parameters) {
    if (before.key == parameter.key) {
      return Refuse(err, "--set " + parameter.key + " is given twice; give all its values in one list (KEY=a,b)");
    }
  }
  // When '=' is the last character, equals + 1 is the text's length, which substr allows; the list
  // is then empty and ParseValueList judges it.
  if (!ParseValueList(std::string_view(value).substr(equals + 1), ValueKind::Parameter, &parameter.values, &why)) {
    return Refuse(err, "invalid --set " + Quoted(value) + ": " + why);
  }
  // Added only after the key and its values have passed, so the list holds complete parameters in
  // the order of the options.
  command.plan.parameters.push_back(std::move(parameter));
  return true;
}

bool ApplyParams(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  command.plan.baseParameters = value;
  // Refuse is called only for an empty value, and its false becomes the result. The other path
  // options end the same way: the value is stored first, then judged, which does no harm because a
  // refused command is not used.
  return !value.empty() || Refuse(err, "--params needs the parameter file's path");
}

// The path is kept in three places: for plan's parameter check and for each of the two engines.
// All are set together because --ecosim may come before the --engine that decides which one
// counts.
void SetEcosim(SweepCommand& command, const std::string& path) {
  command.planEcosim = command.run.parallel.ecosim = command.run.slurm.ecosim = path;
}

bool ApplyEcosim(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  SetEcosim(command, value);
  return !value.empty() || Refuse(err, "--ecosim needs the program's path");
}

// Sets the engine only. Whether the other options suit it is left to CheckCombination, since
// "--runs-per-task 20 --engine slurm" names the engine last.
bool ApplyEngine(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  if (value == "parallel") command.run.engine = Engine::Parallel;
  else if (value == "slurm") command.run.engine = Engine::Slurm;
  else return Refuse(err, "invalid --engine " + Quoted(value) + ": the engines are parallel and slurm");
  return true;
}

// Takes the text only when all of it is a whole number within low and high, both included.
// from_chars skips no blanks and takes no sign for an unsigned type, so " 5", "+5" and "-5" fail,
// as does an empty text; "40k" fails because reading stops at the k, and a number too large for 64
// bits gives an error. After a false, value may still have been changed, for example to a number
// out of range.
bool ParseCount(const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool ApplyJobs(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  uint64_t jobs = 0;
  if (!ParseCount(value, 1, 1'000'000, jobs)) {
    return Refuse(err, "invalid --jobs " + Quoted(value) + ": a whole number from 1 to 1000000");
  }
  // The upper bound of 1000000 keeps the cast to int exact. Both engines get the number, as the
  // engine may not be known yet.
  command.run.parallel.jobs = command.run.slurm.jobs = static_cast<int>(jobs);
  return true;
}

bool ApplyDryRun(SweepCommand& command, const std::string&, const std::string&, std::string*) {
  command.run.dryRun = true;
  return true;
}

// GNU parallel's ":" (this machine, possibly as "4/:" or in a list
// "host,:"). Its runs would work in the fresh folder meant for the other
// machines and, with nothing to bring back, lose their outputs with it.
bool NamesThisMachine(std::string_view logins) {
  // Goes through the logins one by one. For "host,4/:" the first is "host", which does not match;
  // the second has its slash at 1 and ":" after it, so the answer is true.
  while (true) {
    size_t comma = logins.find(',');
    // Without a comma the count is npos, and substr then takes all that is left: the last login.
    std::string_view login = logins.substr(0, comma);
    size_t slash = login.find('/');
    // The whole login, or all that follows its first slash, must be ":". A colon inside a longer
    // name does not count.
    if (login == ":" || (slash != std::string_view::npos && login.substr(slash + 1) == ":")) return true;
    if (comma == std::string_view::npos) return false;
    logins.remove_prefix(comma + 1);
  }
}

bool ApplySshLogin(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  if (NamesThisMachine(value)) {
    return Refuse(err, "--sshlogin " + Quoted(value) +
                           " names this machine (\":\"), whose runs would lose their outputs; log in to it over SSH "
                           "(e.g. \"2/localhost\") or run without --sshlogin");
  }
  // Appended, since the option may be repeated; one value may itself hold several logins separated
  // by commas.
  command.run.parallel.sshlogins.push_back(value);
  return true;
}

// Serves --runs-per-task and --max-array-size. The name picks the field, and any name but the
// first sets maxArraySize, so a third option would need a branch of its own.
bool ApplyArrayCount(SweepCommand& command, const std::string& name, const std::string& value, std::string* err) {
  uint64_t count = 0;
  if (!ParseCount(value, 1, kMaxRuns, count)) {
    return Refuse(err, "invalid " + name + " " + Quoted(value) + ": a whole number from 1 up");
  }
  (name == "--runs-per-task" ? command.run.slurm.runsPerTask : command.run.slurm.maxArraySize) = count;
  return true;
}

// Whether a value can be written into the batch script as a line of its
// own; false with why not in `err`. A newline or any other control
// character would start another line there, which every task would run.
bool IsScriptLine(const std::string& name, const std::string& value, std::string* err) {
  // Where char is signed, the bytes of non-ASCII text are negative and would count as less than '
  // '; the test for c >= 0 lets them through, so a UTF-8 value is not refused. A tab is refused
  // like the other control characters.
  if (std::any_of(value.begin(), value.end(), [](char c) { return (c >= 0 && c < ' ') || c == 127; })) {
    return Refuse(err, "invalid " + name + ": it holds a newline or another control character, which would add a "
                       "line of its own to the batch script");
  }
  return !value.empty() || Refuse(err, name + " needs a value");
}

// The sbatch options the script sets itself (see ScriptSettings). sbatch
// would take the script's own settings over an #SBATCH line anyway, since
// they are given again on its command line; an option that would change
// them is refused, so that the script says what runs. sbatch reads an
// #SBATCH line as SbatchWords splits it, then as getopt_long reads options:
// short options grouped ("-vJname") or with their value attached, a long
// option by any unambiguous abbreviation ("--out" for --output) with its
// value after '='.
struct ScriptSetting {
  // Both names are kept without their dashes, as OverriddenSetting compares them after taking the
  // dashes off.
  char shortName;
  const char* longName;
};
constexpr ScriptSetting kScriptSettings[] = {
    {'J', "job-name"}, {'a', "array"}, {'D', "chdir"}, {'o', "output"}, {'e', "error"}};

// sbatch's short options that take a value (-k and -I an optional one,
// attached): the rest of a group after one is its value, not options.
constexpr std::string_view kShortOptionsWithValue = "aAbcdDeiJLMmnNopqStCFwxGkI";
// These two also stand in the list above, so they end a group as the others do; but when nothing
// is attached, the next word is not taken as their value.
constexpr std::string_view kShortOptionalValue = "kI";

// The script setting that the #SBATCH words would override, or nullptr. A
// long option's value given as the next word is read as a word of its own,
// which may refuse an option that only looks like one of the settings: the
// safe side, since no value of any setting may pass.
const ScriptSetting* OverriddenSetting(const std::vector<std::string>& words) {
  // Goes by index because a short option at the end of its word uses up the next word as well,
  // which the loop then has to skip.
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word == "--") return nullptr;  // no option follows
    if (word.starts_with("--")) {
      // The length leaves out the two dashes: in "--out=log" the '=' is at 5, so 3 characters,
      // "out", are taken. Without an '=' the length is npos - 2, still far beyond the word's end,
      // and substr stops there.
      std::string_view name = word.substr(2, word.find('=') - 2);
      for (const ScriptSetting& setting : kScriptSettings) {
        // The given name has to be a beginning of the setting's name, which covers the full name
        // and every abbreviation: "out" matches "output". A short one such as "--e" is refused as
        // "error" even if another option was meant.
        if (std::string_view(setting.longName).starts_with(name)) return &setting;
      }
      continue;
    }
    // Skips words that are no option, among them a lone "-".
    if (word.size() < 2 || word[0] != '-') continue;
    // Reads a group letter by letter. In "-vJname" the v takes no value, so J is looked at next
    // and refused. In "-pJobs" the p takes the rest as its value, so that J is never read as an
    // option.
    for (size_t c = 1; c < word.size(); ++c) {
      for (const ScriptSetting& setting : kScriptSettings) {
        // Tested before the letter's value is considered: the settings' own letters all take
        // values, so the other order would leave the loop without refusing them.
        if (word[c] == setting.shortName) return &setting;
      }
      if (kShortOptionsWithValue.find(word[c]) == std::string_view::npos) continue;
      // The value is the rest of the word, or else the next word.
      if (c + 1 == word.size() && kShortOptionalValue.find(word[c]) == std::string_view::npos) ++i;
      // What follows in this word is the option's value, so its letters must not be read as
      // options.
      break;
    }
  }
  return nullptr;
}

// The one-line rule comes first, so the words are split only from a value known to be a single,
// non-empty line. The split serves the check alone: the value is stored as it was given, with its
// quoting.
bool ApplySbatch(SweepCommand& command, const std::string& name, const std::string& value, std::string* err) {
  if (!IsScriptLine(name, value, err)) return false;
  if (const ScriptSetting* setting = OverriddenSetting(SbatchWords(value))) {
    return Refuse(err, "invalid --sbatch " + Quoted(value) + ": the script sets --" + setting->longName +
           " itself (the job's name, its array, the sweep's folder and the task logs); give other options only");
  }
  command.run.slurm.sbatchOptions.push_back(value);
  return true;
}

// Unlike an sbatch option, a setup line is held only to the one-line rule. Repeated lines are kept
// in the order given, which matters when one builds on another.
bool ApplySetup(SweepCommand& command, const std::string& name, const std::string& value, std::string* err) {
  if (!IsScriptLine(name, value, err)) return false;
  command.run.slurm.setupLines.push_back(value);
  return true;
}

bool ApplyOut(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  command.collect.outDir = value;
  return !value.empty() || Refuse(err, "--out needs a folder");
}

bool ApplyCompress(SweepCommand& command, const std::string&, const std::string&, std::string*) {
  command.collect.compress = true;
  return true;
}

bool ApplyPlotX(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  if (value != "generation" && value != "time") return Refuse(err, "--x takes generation or time, not " + Quoted(value));
  // Only the two words tested above get here, so anything but "time" is "generation".
  command.plotTime = value == "time" ? PlotTime::SimulatedTime : PlotTime::Generations;
  return true;
}

bool ApplyDesign(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  command.design.method = DesignMethodNamed(value);
  // None is refused because it marks a plan without a design, both in CheckCombination and in
  // main, so it must not pass for a method. File is refused because it needs a path, which
  // --design-file sets along with the method.
  if (command.design.method == DesignMethod::None || command.design.method == DesignMethod::File) {
    return Refuse(err, "invalid --design " + Quoted(value) + ": the designs are lhs, sobol and morris");
  }
  return true;
}

bool ApplyDesignFile(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  command.design.method = DesignMethod::File;
  command.design.designFile = value;
  return !value.empty() || Refuse(err, "--design-file needs the design's path");
}

// Used under plan and under analyze. Both settings are filled; CheckDesignOptions reads the first
// and CheckAnalyzeOptions the second, according to the verb.
bool ApplyRanges(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  command.design.ranges = command.analyze.ranges = value;
  return !value.empty() || Refuse(err, "--ranges needs the ranges file's path");
}

// Serves --samples, --replicates and --levels. Levels stand apart because they have a range of
// their own and must be even: 4 is taken, 3 is refused.
bool ApplyDesignCount(SweepCommand& command, const std::string& name, const std::string& value, std::string* err) {
  uint64_t count = 0;
  if (name == "--levels") {
    if (!ParseCount(value, 2, 1000, count) || count % 2 != 0) {
      return Refuse(err, "invalid --levels " + Quoted(value) + ": an even number from 2 to 1000");
    }
    command.design.levels = static_cast<int>(count);
    return true;
  }
  // Zero is refused here, so a count of 0 samples in CheckDesignOptions can only mean that
  // --samples was not given.
  if (!ParseCount(value, 1, kMaxRuns, count)) {
    return Refuse(err, "invalid " + name + " " + Quoted(value) + ": a whole number from 1 to " + std::to_string(kMaxRuns));
  }
  (name == "--samples" ? command.design.samples : command.design.replicates) = count;
  return true;
}

// Fills both settings, as ApplyRanges does, since plan and analyze share the flag.
bool ApplySecondOrder(SweepCommand& command, const std::string&, const std::string&, std::string*) {
  command.design.secondOrder = command.analyze.secondOrder = true;
  return true;
}

// --design here is analyze's option, a file's path; FindOption keeps it apart from plan's by the
// verb.
bool ApplyAnalyzeFile(SweepCommand& command, const std::string& name, const std::string& value, std::string* err) {
  (name == "--design" ? command.analyze.designFile : command.analyze.outputsFile) = value;
  return !value.empty() || Refuse(err, name + " needs a file's path");
}

bool ApplyAnalyzeMethod(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  command.analyze.method = DesignMethodNamed(value);
  // None has to stay free to mean that no method was given, which CheckAnalyzeOptions tests, and
  // File says nothing about how the design was made.
  if (command.analyze.method == DesignMethod::None || command.analyze.method == DesignMethod::File) {
    return Refuse(err, "invalid --method " + Quoted(value) + ": the methods are sobol, morris and lhs");
  }
  return true;
}

bool ApplyResamples(SweepCommand& command, const std::string&, const std::string& value, std::string* err) {
  // Zero is within the range here, unlike the other counts. The number is read straight into the
  // settings; one out of range may stay there, but the refusal ends the parse.
  if (!ParseCount(value, 0, 1'000'000, command.analyze.resamples)) {
    return Refuse(err, "invalid --resamples " + Quoted(value) + ": a whole number from 0 to 1000000");
  }
  return true;
}

// In --help's order, grouped by verb and engine. A line of help holds at
// most 52 characters, so that each stays within 80 columns.
const OptionSpec kOptions[] = {
    {Verb::Plan, {}, "--seeds", "LIST", "the seeds, e.g. 1-1000", ApplyPlanList},
    {Verb::Plan, {}, "--steps", "LIST", "numGens, the steps of a run, e.g. 300", ApplyPlanList},
    {Verb::Plan, {}, "--time-step", "LIST", "timeStep, e.g. 0.1,0.2,0.5", ApplyPlanList},
    {Verb::Plan, {}, "--canvas", "LIST", "canvasWidth, e.g. 0", ApplyPlanList},
    {Verb::Plan, {}, "--frequency", "LIST", "imageFrequency, e.g. 1000", ApplyPlanList},
    {Verb::Plan, {}, "--set", "KEY=LIST",
     "sweeps the model parameter KEY, named as ecosim\n"
     "--set takes it (species.wolf.GrowthRate=-0.02,0);\n"
     "its LIST may hold words too\n"
     "(feeding.crowding_floor=none,0). One --set a key",
     ApplySet},
    {Verb::Plan, {}, "--params", "FILE",
     "a base parameter file, copied to\n"
     "DIR/parameters.toml, that every run reads",
     ApplyParams},
    {Verb::Plan, {}, "--ecosim", "PATH",
     "the program that checks each combination of the\n"
     "swept parameters, a range by its first two values\n"
     "and its last, with PATH --print-params (default:\n"
     "the ecosim beside ecosim-sweep)",
     ApplyEcosim},
    {Verb::Plan, {}, "--design", "lhs|sobol|morris",
     "plans a sensitivity study in place of a grid: a\n"
     "Latin hypercube, Sobol' points in Saltelli's\n"
     "layout (N(D+2) rows), or Morris trajectories; each\n"
     "row a run with --replicates seeds. Needs --ranges\n"
     "and --samples, one value of each argument, no\n"
     "--seeds or --set. Writes DIR/model_input.txt",
     ApplyDesign},
    {Verb::Plan, {}, "--design-file", "FILE",
     "runs a design made elsewhere: one row a run, a\n"
     "column per --ranges parameter, in their order",
     ApplyDesignFile},
    {Verb::Plan, {}, "--ranges", "FILE",
     "the parameters a design varies, one a line:\n"
     "\"KEY LOWER UPPER\" ('#' starts a comment); whole-\n"
     "valued parameters take whole values",
     ApplyRanges},
    {Verb::Plan, {}, "--samples", "N",
     "the design's size: N base points (sobol, lhs) or\n"
     "N trajectories (morris)",
     ApplyDesignCount},
    {Verb::Plan, {}, "--replicates", "R", "seeds a design row runs with (default 1)", ApplyDesignCount},
    {Verb::Plan, {}, "--second-order", nullptr, "sobol: N(2D+2) rows, for second-order indices", ApplySecondOrder},
    {Verb::Plan, {}, "--levels", "P", "morris: the grid's levels, even (default 4)", ApplyDesignCount},
    {Verb::Run, {}, "--engine", "parallel|slurm", "GNU parallel (the default) or a Slurm job array", ApplyEngine},
    {Verb::Run, {}, "--jobs", "N",
     "runs at a time on each machine (parallel; default\n"
     "one per core), or tasks at a time (slurm)",
     ApplyJobs},
    {Verb::Run, {}, "--ecosim", "PATH",
     "the program, as a path valid where the runs happen\n"
     "(default: the ecosim installed beside\n"
     "ecosim-sweep)",
     ApplyEcosim},
    {Verb::Run, {}, "--dry-run", nullptr,
     "writes the list of runs to do and says what would\n"
     "run, or writes the Slurm script without submitting\n"
     "it; runs nothing",
     ApplyDryRun},
    {Verb::Run, Engine::Parallel, "--sshlogin", "LOGIN",
     "runs over SSH on LOGIN, as GNU parallel takes it\n"
     "(e.g. \"4/user@host\"; this machine as\n"
     "\"2/localhost\", over SSH, not \":\"); repeatable.\n"
     "There each run works in a fresh folder under\n"
     "~/.parallel/tmp, and its run folder comes back\n"
     "into DIR",
     ApplySshLogin},
    {Verb::Run, Engine::Slurm, "--runs-per-task", "N",
     "how many runs a task runs, one after another\n"
     "(default 1; more when the runs would need more\n"
     "tasks than the cluster's MaxArraySize allows)",
     ApplyArrayCount},
    {Verb::Run, Engine::Slurm, "--max-array-size", "N",
     "the cluster's MaxArraySize (default: as scontrol\n"
     "show config says, else 1001)",
     ApplyArrayCount},
    {Verb::Run, Engine::Slurm, "--sbatch", "OPTION",
     "adds the line \"#SBATCH OPTION\" to the script,\n"
     "e.g. --sbatch --time=01:00:00; repeatable. The\n"
     "script sets --job-name, --array, --chdir,\n"
     "--output and --error itself",
     ApplySbatch},
    {Verb::Run, Engine::Slurm, "--setup", "LINE",
     "a shell line each task runs before its runs, e.g.\n"
     "\"module load gcc\"; repeatable",
     ApplySetup},
    {Verb::Collect, {}, "--out", "FOLDER",
     "writes the tables there instead of in DIR (a\n"
     "sweep that cannot be written is collected so)",
     ApplyOut},
    {Verb::Collect, {}, "--compress", nullptr,
     "writes census.csv.gz (gzip, which pandas, R and\n"
     "plot read as it is) in place of census.csv",
     ApplyCompress},
    {Verb::Plot, {}, "--x", "generation|time",
     "the x axis: generations (the default), or\n"
     "simulated time (generation × timeStep)",
     ApplyPlotX},
    {Verb::Analyze, {}, "--design", "FILE",
     "analyses a design made elsewhere (SALib's layout:\n"
     "a row a line, '#' lines left out) with --outputs,\n"
     "--method and --ranges, writing into DIR",
     ApplyAnalyzeFile},
    {Verb::Analyze, {}, "--outputs", "FILE", "the outputs of --design's rows, a column each", ApplyAnalyzeFile},
    {Verb::Analyze, {}, "--method", "sobol|morris|lhs",
     "how --design was made: Sobol' indices, Morris's\n"
     "measures, or partial rank correlations",
     ApplyAnalyzeMethod},
    {Verb::Analyze, {}, "--ranges", "FILE", "--design's parameters, as plan takes them", ApplyRanges},
    {Verb::Analyze, {}, "--second-order", nullptr, "--design is Saltelli's with second order", ApplySecondOrder},
    {Verb::Analyze, {}, "--resamples", "N", "bootstrap resamples (default 1000)", ApplyResamples},
};

// Names must match in full; abbreviations are not looked for. The pointer leads into kOptions,
// which lasts as long as the program, so ParseOptions can keep it in its list. A nullptr means
// that this verb does not take the option, even if another verb does.
const OptionSpec* FindOption(Verb verb, std::string_view name) {
  for (const OptionSpec& spec : kOptions)
    if (spec.verb == verb && name == spec.name) return &spec;
  return nullptr;
}

// --help's heading over the option: its verb, and its engine for one of a
// single engine.
std::string Heading(const OptionSpec& spec) {
  // Gives "plan", or "run with --engine slurm". OptionLines compares each heading with the one
  // before, so the options of one group must stand together in kOptions or their heading is
  // printed twice.
  return NameOf(spec.verb) + (spec.engine ? " with --engine " + NameOf(*spec.engine) : "");
}

// A design replaces the seeds and the swept parameters, and runs each row
// under one value of each argument.
bool CheckDesignOptions(const SweepCommand& command, std::string* err) {
  const DesignRequest& design = command.design;
  // These two must be absent because the design supplies them itself; this is the reverse of a
  // grid plan, where --seeds is required.
  if (command.plan.seeds.Count() != 0 || !command.plan.parameters.empty()) {
    return Refuse(err, "a design gives each run its parameters and seeds: give no --seeds or --set with it");
  }
  for (const PlanList& list : kPlanLists) {
    // Seeds are passed over, having just been required to be empty. The others need exactly one
    // value, so a missing list (0) and "0.1,0.2" (2) get the same refusal.
    if (list.list != &PlanLists::seeds && (command.plan.*list.list).Count() != 1) {
      return Refuse(err, std::string("a design takes one value of ") + list.name + " (for example " + list.example + ")");
    }
  }
  if (design.ranges.empty()) return Refuse(err, "a design needs --ranges FILE");
  // A design read from a file has as many rows as the file, so its size must not be given; a
  // generated design has no size without --samples.
  if (design.method != DesignMethod::File && design.samples == 0) return Refuse(err, "a design needs --samples N");
  if (design.method == DesignMethod::File && design.samples != 0) return Refuse(err, "--design-file takes no --samples");
  if (design.secondOrder && design.method != DesignMethod::Sobol) return Refuse(err, "--second-order goes with --design sobol");
  return true;
}

// A design made elsewhere comes with its outputs, its method and its
// parameters; a folder's own needs none of them.
bool CheckAnalyzeOptions(const AnalyzeSettings& analyze, std::string* err) {
  // Compares two truth values, so it refuses when exactly one of the two files is given; after it,
  // testing either one tells about both.
  if (analyze.designFile.empty() != analyze.outputsFile.empty()) return Refuse(err, "--design and --outputs go together");
  if (analyze.designFile.empty()) {
    // Without a file the folder's own design is analysed, and options that describe another design
    // would have no effect, so they are refused. --resamples is not among them, as it goes with
    // either kind.
    if (analyze.method != DesignMethod::None || !analyze.ranges.empty() || analyze.secondOrder) {
      return Refuse(err, "--method, --ranges and --second-order describe a --design made elsewhere");
    }
    return true;
  }
  // From here both files are given. They hold only numbers to be read in column order, so the
  // method and the parameters have to come from the command line.
  if (analyze.method == DesignMethod::None) return Refuse(err, "--design needs --method sobol, morris or lhs");
  if (analyze.ranges.empty()) return Refuse(err, "--design needs --ranges FILE, its parameters in column order");
  if (analyze.secondOrder && analyze.method != DesignMethod::Sobol) return Refuse(err, "--second-order goes with --method sobol");
  return true;
}

// Whether the options given go together; false with what they leave wrong
// in `err`: a list the plan needs, or an option of the other engine.
bool CheckCombination(const SweepCommand& command, const std::vector<const OptionSpec*>& given, std::string* err) {
  // A plan is either a design or a grid, and the two ask for opposite things, so exactly one of
  // these branches checks it.
  if (command.verb == Verb::Plan && command.design.method != DesignMethod::None) {
    if (!CheckDesignOptions(command, err)) return false;
  } else if (command.verb == Verb::Plan) {
    for (const PlanList& list : kPlanLists) {
      // A list without values would leave no combination to run, so each must hold at least one.
      if ((command.plan.*list.list).Count() == 0) {
        return Refuse(err, std::string("plan needs ") + list.name + " (for example " + list.example + ")");
      }
    }
  }
  if (command.verb == Verb::Analyze && !CheckAnalyzeOptions(command.analyze, err)) return false;
  // Looks at the options named, not at their stored values, which would not show whether a default
  // had been changed. Only options of run carry an engine, so for the other verbs this loop finds
  // nothing.
  for (const OptionSpec* spec : given) {
    if (spec->engine && *spec->engine != command.run.engine) {
      return Refuse(err, std::string(spec->name) + " goes with --engine " + NameOf(*spec->engine));
    }
  }
  return true;
}

// The options after the folder, each "--name value" or "--name=value" (a
// flag: "--name").
bool ParseOptions(int argc, const char* const* argv, SweepCommand& command, std::string* err) {
  std::vector<const OptionSpec*> given;
  // The program, the verb and the folder come before this, so options begin at the fourth word.
  for (int i = 3; i < argc; ++i) {
    std::string_view word = argv[i];
    if (!word.starts_with("--")) return Refuse(err, "unexpected argument " + Quoted(word) + "; options begin with --");
    // Only the first '=' separates, so "--set=KEY=a,b" gives the name "--set" and the value
    // "KEY=a,b".
    size_t equals = word.find('=');
    std::string name(word.substr(0, equals));
    const OptionSpec* spec = FindOption(command.verb, name);
    std::string value;
    if (spec == nullptr) return Refuse(err, NameOf(command.verb) + " takes no option " + Quoted(name));
    if (equals != std::string_view::npos) {
      // "--name=" gives an empty value, which is not the same as none: it gets past the parser,
      // and the option's own function judges it.
      value = word.substr(equals + 1);
      if (spec->valueName == nullptr) return Refuse(err, name + " takes no value");
    } else if (spec->valueName != nullptr) {
      if (i + 1 >= argc) return Refuse(err, name + " needs a value");
      // The next word is taken whatever it looks like, even when it begins with dashes; "--sbatch
      // --time=01:00:00" depends on that. The index moves on so that the value is not read again
      // as an option.
      value = argv[++i];
    }
    // Values are applied in the order given, so where an option simply stores its value, the last
    // one stands; --set, --sshlogin, --sbatch and --setup add to a list.
    if (!spec->apply(command, name, value, err)) return false;
    given.push_back(spec);
  }
  return CheckCombination(command, given, err);
}

// One line per option under a heading per verb and engine, the help in a
// column of its own.
std::string OptionLines() {
  constexpr size_t kHelpColumn = 27;
  std::string lines, heading;
  for (const OptionSpec& spec : kOptions) {
    // A new heading is printed only when it differs from the last, with a blank line before each
    // but the first.
    if (std::string next = Heading(spec); next != heading) {
      if (!heading.empty()) lines += '\n';
      lines += next + ":\n";
      heading = next;
    }
    std::string form = std::string("  ") + spec.name;
    if (spec.valueName) form += std::string(" ") + spec.valueName;
    // Pads to the help column, but leaves at least two blanks after a long form. "  --seeds LIST"
    // has 14 characters and is filled up to 27; "  --design lhs|sobol|morris" already has 27, so
    // its help starts at 29 while the lines that follow stay at 27.
    form.resize(std::max(form.size() + 2, kHelpColumn), ' ');
    // Each line break in the help is followed by 27 blanks, so the entries in kOptions hold no
    // indentation themselves.
    for (char c : std::string_view(spec.help)) form += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
    lines += form + "\n";
  }
  return lines;
}

}  // namespace

// Starts by clearing the command, so nothing from an earlier use remains. A true result means that
// the verb is set and that its options have passed both their own checks and the joint ones; after
// false, only `err` is of use.
bool ParseSweepCommand(int argc, const char* const* argv, const std::string& defaultEcosim, SweepCommand* command,
                       std::string* err) {
  *command = {};
  // Has to follow the clearing above, which would wipe it, and come before the options, so that
  // --ecosim can replace it.
  SetEcosim(*command, defaultEcosim);
  if (argc < 2) return Refuse(err, "no verb given");
  // Returns without setting a verb, so the help is printed only as long as a fresh SweepCommand
  // starts out with Verb::Help.
  if (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") return true;
  if (std::string_view(argv[1]) == "--version") {
    command->verb = Verb::Version;
    return true;
  }
  std::string_view verb = argv[1];
  auto known = std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const VerbName& v) { return verb == v.name; });
  if (known == std::end(kVerbs)) {
    return Refuse(err, "unknown verb " + Quoted(verb) + "; the verbs are plan, run, collect, plot and analyze");
  }
  command->verb = known->verb;
  // A word that begins with "--" is taken for an option, with the folder forgotten, rather than
  // for a folder's name. A folder that is really called so can be given as "./--name".
  if (argc < 3 || std::string_view(argv[2]).starts_with("--")) {
    return Refuse(err, std::string(verb) + " needs the sweep's folder first");
  }
  command->dir = argv[2];
  // RunSweep is handed only command.run, so the folder is copied into it; the other verbs read
  // command.dir.
  command->run.dir = command->dir;
  return ParseOptions(argc, argv, *command, err);
}

// The options part comes from OptionLines and follows kOptions by itself. The rest is written by
// hand: a change to the verbs, the exit statuses or the columns of jobs.tsv has to be made here
// too.
std::string UsageText() {
  return "Usage: ecosim-sweep plan DIR --seeds LIST --steps LIST --time-step LIST --canvas LIST --frequency LIST "
         "[OPTION]...\n"
         "  or:  ecosim-sweep run DIR [OPTION]...\n"
         "  or:  ecosim-sweep collect DIR [OPTION]...\n"
         "  or:  ecosim-sweep plan DIR --design METHOD --ranges FILE [OPTION]...\n"
         "  or:  ecosim-sweep plot DIR [OPTION]...\n"
         "  or:  ecosim-sweep analyze DIR [OPTION]...\n"
         "  or:  ecosim-sweep --help | --version\n"
         "\n"
         "Runs many ecosim runs (seeds and argument grids) and gathers them into tables.\n"
         "A sweep lives in the folder DIR; its verbs, in the order a sweep takes them:\n"
         "  plan     writes DIR/jobs.tsv: one run per line (id, seed, numGens, timeStep,\n"
         "           canvasWidth, imageFrequency, then each swept parameter), every\n"
         "           combination of the lists, seeds varying fastest. A LIST is values\n"
         "           and ranges separated by commas: \"0.1,0.2,0.5\", \"1-1000\",\n"
         "           \"0.1-0.5:0.1\" (FIRST-LAST:STEP).\n"
         "  run      runs every run not done yet, each as `ecosim --seed S\n"
         "           --output-dir DIR/runs/<id> --no-progress --jobs 1\n"
         "           [--params parameters.toml] [--set KEY=VALUE]... -- ARGS`,\n"
         "           keeping its stdout, stderr, job.tsv (the job line it ran) and\n"
         "           exit_status in DIR/runs/<id>. A run is done when it completed or\n"
         "           diverged (status 0 or 3), its job.tsv is its line of jobs.tsv and\n"
         "           both outputs are complete; `run` runs every other run again, so\n"
         "           running a stopped sweep again resumes it, and `collect` leaves it\n"
         "           out. GNU parallel runs them on this machine or over SSH; the Slurm\n"
         "           engine writes DIR/slurm/sweep-N.sbatch, a job array within the\n"
         "           cluster's MaxArraySize, and submits it with sbatch. A task skips\n"
         "           runs already done and fails when one of its runs failed. A second\n"
         "           runner, or a Slurm submission while a job of the sweep is queued,\n"
         "           is refused.\n"
         "  collect  writes DIR/census.csv (every generation of every run) and\n"
         "           DIR/summary.csv (one row per run) and prints, per argument set\n"
         "           (swept parameters included), the rate of diverged runs with its\n"
         "           95% Wilson interval, also written to DIR/divergence.csv. Runs that\n"
         "           are not done are listed and left out of the rates.\n"
         "  plot     after collect, draws DIR/sweep_plot.svg: the divergence rate\n"
         "           against each swept value, then per argument set the median and the\n"
         "           middle 50% and 80% of the runs' head counts and plant mass per\n"
         "           generation, and the runs still running; 4 sets a file, the rest in\n"
         "           DIR/sweep_plot-2.svg and on; and DIR/extinction_plot.svg from\n"
         "           DIR/extinction.csv (per set and species, from collect: the chance\n"
         "           of extinction by each generation and Kaplan-Meier survival).\n"
         "  analyze  after collect, for a planned design: per output of\n"
         "           DIR/model_output.txt, Sobol' first-order (Saltelli 2010) and total\n"
         "           (Jansen) indices, Morris's mu, mu* and sigma, or partial rank\n"
         "           correlations (Latin hypercube), each with its 95% interval\n"
         "           (bootstrap with a fixed seed; Fisher's z for correlations), into\n"
         "           DIR/sensitivity.csv. With --design and --outputs it analyses files\n"
         "           made elsewhere in SALib's layout.\n"
         "\n"
         "Options:\n" +
         OptionLines() +
         "\n"
         "without a verb:\n"
         "  -h, --help               prints this help\n"
         "  --version                prints \"ecosim-sweep\" and the version\n"
         "\n"
         "Exit status:\n"
         "  0  success\n"
         "  1  runs are left to do, the engine failed, or a file could not be read or\n"
         "     written (collect: runs were left out, or nothing was collected)\n"
         "  2  the command line was refused\n"
         "\n"
         "Examples:\n"
         "A hundred seeds at two time steps, run on this machine, then their tables and\n"
         "pictures:\n"
         "  $ ecosim-sweep plan s --seeds 1-100 --steps 300 --time-step 0.1,0.5 --canvas 0 --frequency 1000\n"
         "  $ ecosim-sweep run s\n"
         "  $ ecosim-sweep collect s\n"
         "  $ ecosim-sweep plot s\n"
         "The same runs on a Slurm cluster instead, 20 runs a task, each task given an\n"
         "hour at most:\n"
         "  $ ecosim-sweep run s --engine slurm --runs-per-task 20 --sbatch --time=01:00:00\n"
         "\n"
         "The manual page ecosim-sweep(1) says the same; ecosim(1) describes the runs.\n";
}

// The first piece is made a std::string so that + joins texts; two plain literals cannot be added.
std::string VersionLine() { return std::string("ecosim-sweep ") + ECOSIM_VERSION + "\n"; }

}  // namespace ecosim::sweep

#include "simulation/sweep/options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>
#include <vector>

namespace ecosim::sweep {
namespace {

struct Option {
  std::string name;
  std::string value;
};

// Splits the options after the folder into names and values; `flags` take
// no value.
bool SplitOptions(int argc, const char* const* argv, int start, const std::vector<std::string_view>& flags,
                  std::vector<Option>& options, std::string& error) {
  for (int i = start; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word.substr(0, 2) != "--") {
      error = "unexpected argument \"" + std::string(word) + "\"; options begin with --";
      return false;
    }
    size_t equals = word.find('=');
    Option option{std::string(word.substr(0, equals)), ""};
    bool isFlag = std::find(flags.begin(), flags.end(), option.name) != flags.end();
    if (equals != std::string_view::npos) {
      option.value = std::string(word.substr(equals + 1));
    } else if (!isFlag) {
      if (i + 1 >= argc) {
        error = option.name + " needs a value";
        return false;
      }
      option.value = argv[++i];
    }
    options.push_back(std::move(option));
  }
  return true;
}

// GNU parallel's ":" (this machine, possibly as "4/:" or in a list
// "host,:"). Its runs would work in the fresh folder meant for the other
// machines and, with nothing to bring back, lose their outputs with it.
bool NamesThisMachine(std::string_view logins) {
  while (true) {
    size_t comma = logins.find(',');
    std::string_view login = logins.substr(0, comma);
    size_t slash = login.find('/');
    if (login == ":" || (slash != std::string_view::npos && login.substr(slash + 1) == ":")) return true;
    if (comma == std::string_view::npos) return false;
    logins.remove_prefix(comma + 1);
  }
}

// A value written into the batch script as a line of its own: a newline
// or any other control character would start another line there, which
// every task would run.
bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 0 && c < ' ') || c == 127; });
}

bool ParseCount(const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// "--set KEY=LIST": one swept parameter, after those given before it.
std::string ParseSet(const std::string& value, PlanLists& plan) {
  size_t equals = value.find('=');
  if (equals == std::string::npos) {
    return "--set \"" + value + "\" is not KEY=LIST (for example --set species.wolf.GrowthRate=-0.02,0)";
  }
  SweptParameter parameter{value.substr(0, equals), {}};
  std::string why;
  if (!CheckParameterKey(parameter.key, why)) return "invalid --set \"" + value + "\": " + why;
  for (const SweptParameter& before : plan.parameters) {
    if (before.key == parameter.key) {
      return "--set " + parameter.key + " is given twice; give all its values in one list (KEY=a,b)";
    }
  }
  ParsedValueList parsed = ParseValueList(std::string_view(value).substr(equals + 1), ValueKind::Parameter);
  if (!parsed.error.empty()) return "invalid --set \"" + value + "\": " + parsed.error;
  parameter.values = std::move(parsed.list);
  plan.parameters.push_back(std::move(parameter));
  return "";
}

void ParsePlan(const std::vector<Option>& options, SweepCommand& command) {
  struct ListOption {
    const char* name;
    ValueKind kind;
    ValueList* list;
    const char* example;
  };
  const ListOption lists[] = {
      {"--seeds", ValueKind::Seed, &command.plan.seeds, "--seeds 1-1000"},
      {"--steps", ValueKind::Steps, &command.plan.numGens, "--steps 300"},
      {"--time-step", ValueKind::TimeStep, &command.plan.timeSteps, "--time-step 0.1,0.2,0.5"},
      {"--canvas", ValueKind::CanvasWidth, &command.plan.canvasWidths, "--canvas 0"},
      {"--frequency", ValueKind::ImageFrequency, &command.plan.imageFrequencies, "--frequency 1000"},
  };
  std::map<std::string, const ListOption*> byName;
  for (const ListOption& list : lists) byName[list.name] = &list;
  std::map<std::string, bool> given;
  for (const Option& option : options) {
    auto found = byName.find(option.name);
    if (option.name == "--set") {
      command.error = ParseSet(option.value, command.plan);
    } else if (option.name == "--params") {
      if (option.value.empty()) command.error = "--params needs the parameter file's path";
      command.plan.baseParameters = option.value;
    } else if (option.name == "--ecosim") {
      if (option.value.empty()) command.error = "--ecosim needs the program's path";
      command.planEcosim = option.value;
    } else if (found == byName.end()) {
      command.error = "plan takes no option " + option.name;
    } else {
      ParsedValueList parsed = ParseValueList(option.value, found->second->kind);
      if (!parsed.error.empty()) command.error = "invalid " + option.name + " \"" + option.value + "\": " + parsed.error;
      *found->second->list = std::move(parsed.list);
      given[option.name] = true;
    }
    if (!command.error.empty()) return;
  }
  for (const ListOption& list : lists) {
    if (!given[list.name]) {
      command.error = std::string("plan needs ") + list.name + " (for example " + list.example + ")";
      return;
    }
  }
}

void ParseRun(const std::vector<Option>& options, SweepCommand& command) {
  SweepRunSettings& run = command.run;
  bool parallelOnly = false, slurmOnly = false;
  for (const Option& option : options) {
    const std::string& name = option.name;
    const std::string& value = option.value;
    uint64_t number = 0;
    if (name == "--engine") {
      if (value == "parallel") run.engine = Engine::Parallel;
      else if (value == "slurm") run.engine = Engine::Slurm;
      else command.error = "invalid --engine \"" + value + "\": the engines are parallel and slurm";
    } else if (name == "--jobs") {
      if (ParseCount(value, 1, 1'000'000, number)) run.parallel.jobs = run.slurm.jobs = static_cast<int>(number);
      else command.error = "invalid --jobs \"" + value + "\": a whole number from 1 to 1000000";
    } else if (name == "--ecosim") {
      if (value.empty()) command.error = "--ecosim needs the program's path";
      run.parallel.ecosim = run.slurm.ecosim = value;
    } else if (name == "--dry-run") {
      run.dryRun = true;
    } else if (name == "--sshlogin") {
      if (NamesThisMachine(value)) {
        command.error = "--sshlogin \"" + value + "\" names this machine (\":\"), whose runs would lose their "
                        "outputs; log in to it over SSH (e.g. \"2/localhost\") or run without --sshlogin";
      }
      run.parallel.sshlogins.push_back(value);
      parallelOnly = true;
    } else if (name == "--runs-per-task") {
      if (ParseCount(value, 1, kMaxRuns, number)) run.slurm.runsPerTask = number;
      else command.error = "invalid --runs-per-task \"" + value + "\": a whole number from 1 up";
      slurmOnly = true;
    } else if (name == "--max-array-size") {
      if (ParseCount(value, 1, kMaxRuns, number)) run.slurm.maxArraySize = number;
      else command.error = "invalid --max-array-size \"" + value + "\": a whole number from 1 up";
      slurmOnly = true;
    } else if (name == "--sbatch" || name == "--setup") {
      if (HasControlCharacter(value)) {
        command.error = "invalid " + name + ": it holds a newline or another control character, which would add a "
                        "line of its own to the batch script";
      } else if (value.empty()) {
        command.error = name + " needs a value";
      }
      (name == "--sbatch" ? run.slurm.sbatchOptions : run.slurm.setupLines).push_back(value);
      slurmOnly = true;
    } else {
      command.error = "run takes no option " + name;
    }
    if (!command.error.empty()) return;
  }
  if (parallelOnly && run.engine != Engine::Parallel) command.error = "--sshlogin goes with --engine parallel";
  if (slurmOnly && run.engine != Engine::Slurm) {
    command.error = "--runs-per-task, --max-array-size, --sbatch and --setup go with --engine slurm";
  }
}

void ParseCollect(const std::vector<Option>& options, SweepCommand& command) {
  for (const Option& option : options) {
    if (option.name == "--out" && option.value.empty()) command.error = "--out needs a folder";
    else if (option.name == "--out") command.collect.outDir = option.value;
    else if (option.name == "--compress") command.collect.compress = true;
    else command.error = "collect takes no option " + option.name;
    if (!command.error.empty()) return;
  }
}

void ParsePlot(const std::vector<Option>& options, SweepCommand& command) {
  for (const Option& option : options) {
    if (option.name != "--x") {
      command.error = "plot takes no option " + option.name;
    } else if (option.value == "generation" || option.value == "time") {
      command.plotTime = option.value == "time" ? PlotTime::SimulatedTime : PlotTime::Generations;
    } else {
      command.error = "--x takes generation or time, not \"" + option.value + "\"";
    }
    if (!command.error.empty()) return;
  }
}

}  // namespace

SweepCommand ParseSweepCommand(int argc, const char* const* argv, const std::string& defaultEcosim) {
  SweepCommand command;
  command.planEcosim = command.run.parallel.ecosim = command.run.slurm.ecosim = defaultEcosim;
  if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
    if (argc < 2) command.error = "no verb given";
    return command;
  }
  if (std::string_view(argv[1]) == "--version") {
    command.verb = Verb::Version;
    return command;
  }
  std::string_view verb = argv[1];
  if (verb == "plan") command.verb = Verb::Plan;
  else if (verb == "run") command.verb = Verb::Run;
  else if (verb == "collect") command.verb = Verb::Collect;
  else if (verb == "plot") command.verb = Verb::Plot;
  else {
    command.error = "unknown verb \"" + std::string(verb) + "\"; the verbs are plan, run, collect and plot";
    return command;
  }
  if (argc < 3 || std::string_view(argv[2]).substr(0, 2) == "--") {
    command.error = std::string(verb) + " needs the sweep's folder first";
    return command;
  }
  command.dir = argv[2];
  command.run.dir = command.dir;
  std::vector<Option> options;
  if (!SplitOptions(argc, argv, 3, {"--dry-run", "--compress"}, options, command.error)) return command;
  if (command.verb == Verb::Plan) ParsePlan(options, command);
  if (command.verb == Verb::Run) ParseRun(options, command);
  if (command.verb == Verb::Collect) ParseCollect(options, command);
  if (command.verb == Verb::Plot) ParsePlot(options, command);
  return command;
}

std::string UsageText() {
  return R"(usage: ecosim-sweep plan DIR --seeds LIST --steps LIST --time-step LIST --canvas LIST --frequency LIST
                             [--set KEY=LIST]... [--params FILE] [--ecosim PATH]
       ecosim-sweep run DIR [--engine parallel|slurm] [--jobs N] [--ecosim PATH] [--dry-run]
                            [--sshlogin LOGIN]...                                    (parallel)
                            [--runs-per-task N] [--max-array-size N] [--sbatch OPTION]...
                            [--setup LINE]...                                        (slurm)
       ecosim-sweep collect DIR [--out FOLDER] [--compress]
       ecosim-sweep plot DIR [--x generation|time]
       ecosim-sweep --help | --version

Runs many ecosim runs — seeds and argument grids — and gathers them into one table.

plan     writes DIR/jobs.tsv: one run per line (id, seed, numGens, timeStep,
         canvasWidth, imageFrequency, then each swept parameter), every
         combination of the lists, seeds varying fastest. A LIST is values
         and ranges separated by commas: "0.1,0.2,0.5", "1-1000",
         "0.1-0.5:0.1" (FIRST-LAST:STEP).
         --set KEY=LIST sweeps the model parameter KEY (as ecosim --set takes
           it, e.g. species.wolf.GrowthRate=-0.02,0); its LIST may hold
           words too (feeding.crowding_floor=none,0). One --set per key.
         --params FILE: a base parameter file, copied to DIR/parameters.toml,
           that every run reads.
         Each combination of the parameters, a range by its first two values
         and its last, is checked with `--ecosim PATH --print-params`
         (default: the ecosim beside ecosim-sweep).
run      runs every run not done yet, each as
           ecosim --seed S --output-dir DIR/runs/<id> --no-progress --jobs 1
                  [--params parameters.toml] [--set KEY=VALUE]... -- ARGS
         keeping its stdout, stderr, job.tsv (the job line it ran) and
         exit_status in DIR/runs/<id>. A run is done when it completed or
         diverged (status 0 or 3), its job.tsv is its line of jobs.tsv and
         both outputs are complete; `run` runs every other run again, so
         running a stopped sweep again resumes it, and `collect` leaves it
         out. A second runner, or a Slurm submission while a job of the
         sweep is queued, is refused.
         --engine parallel (default): GNU parallel on this machine (--jobs N
           at a time, default one per core) or over SSH with --sshlogin as
           GNU parallel takes it (e.g. "4/user@host"; this machine as
           "2/localhost", over SSH, not ":");
           there each run works in a fresh folder under ~/.parallel/tmp, and
           its run folder comes back into DIR.
         --engine slurm: writes DIR/slurm/sweep-N.sbatch, a job array within
           the cluster's MaxArraySize, and submits it with sbatch (--jobs N:
           N tasks at a time; --sbatch "--time=01:00:00" adds a #SBATCH
           line; --setup "module load gcc" a line each task runs first);
           --dry-run only writes it. A task skips runs already done and
           fails when one of its runs failed.
         --ecosim: the program, as a path valid where the runs happen
           (default: the ecosim installed beside ecosim-sweep).
collect  writes DIR/census.csv (every generation of every run) and
         DIR/summary.csv (one row per run) and prints, per argument set
         (swept parameters included), the rate of diverged runs with its 95%
         Wilson interval, also written to DIR/divergence.csv. Runs that are
         not done are listed and left out of the rates.
         --out FOLDER writes the tables there instead (a sweep that cannot be
           written is collected so).
         --compress writes census.csv.gz (gzip, which pandas and R read as
           it is) in place of census.csv.
plot     after collect, draws DIR/sweep_plot.svg: the divergence rate against
         each swept value, then per argument set the median and the middle
         50% and 80% of the runs' head counts and plant mass per generation,
         and the runs still running; 4 sets a file, the rest in
         DIR/sweep_plot-2.svg and on. --x time puts simulated time
         (generation × timeStep) on the x axis instead of generations.

Exit status: 0 success; 1 runs are left to do, the engine failed, or a file
could not be read or written (collect: runs were left out, or nothing was
collected); 2 the command line was refused.

The manual page ecosim-sweep(1) says the same; ecosim(1) describes the runs.
)";
}

std::string VersionLine() { return std::string("ecosim-sweep ") + ECOSIM_VERSION + "\n"; }

}  // namespace ecosim::sweep

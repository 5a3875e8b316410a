#include "simulation/program/run.h"
#include "text/quoting.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "gifhelper/gif.h"
#include "files/output_file.h"
#include "simulation/program/family_room.h"
#include "simulation/program/memory_room.h"
#include "simulation/program/options.h"
#include "simulation/program/output_folder.h"
#include "simulation/program/parameter_file.h"
#include "simulation/program/census_report.h"
#include "simulation/program/interruption.h"
#include "simulation/frames/frames.h"
#include "simulation/program/frame_pipeline.h"
#include "simulation/program/population_log.h"
#include "simulation/program/population_plot.h"
#include "simulation/program/progress.h"
#include "simulation/program/run_record.h"
#include "simulation/program/run_tables.h"
#include "simulation/program/serve_session.h"
#include "simulation/model/random.h"
#include "simulation/model/step.h"
#include "simulation/model/step_watch.h"
#include "simulation/model/run_context.h"

namespace ecosim {
namespace {

// The animation keeps the name the GIF writer has always given it.
static_assert(std::string_view(kGifFileName).ends_with(gifhelper::kOutGifSuffix));

// The run's files. Each is written to a temporary file while the run goes
// on or at its end, and all are moved into place at the end, so that an
// interruption at any moment leaves the previous files as they were; their
// destructors remove what was not moved.
struct RunFile {
  // What the file is made as and called in messages: its name, inside the
  // --output-dir folder when one is given; empty when the run makes none.
  std::string name;
  files::OutputFile file;
  bool finished = false;  // complete under its temporary name
};

struct RunOutputs {
  RunFile log;
  RunFile plot;        // with --plot
  RunFile parameters;  // with --params or --set
  RunFile gif;
  RunFile ledger;    // with --demography
  RunFile events;    // with --events
  RunFile families;  // with --families K
  int64_t familiesEvery = 0;
  // Codes the frames into `gif`; declared after it, so that its workers are
  // stopped before the file goes.
  std::unique_ptr<FramePipeline> framePipeline;

  // Every file, in the order they are moved into place.
  std::array<RunFile*, 7> All() { return {&log, &plot, &parameters, &gif, &ledger, &events, &families}; }

  // The tables asked for, which are written as the run goes.
  std::array<RunFile*, 3> Tables() { return {&ledger, &events, &families}; }
};

void Complain(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// What replays the run when added to its four arguments: the seed, and the
// file of its parameters when they were given, as words a shell reads back.
std::string ReplayOptions(uint64_t seed, const std::string& parametersName) {
  return "--seed " + std::to_string(seed) + (parametersName.empty() ? "" : " --params " + ShellQuote(parametersName));
}

// The four arguments as the command line gives them back.
std::string ArgumentWords(const Arguments& args) {
  char timeStep[32];
  auto [end, error] = std::to_chars(timeStep, timeStep + sizeof timeStep, args.timeStep);
  (void)error;
  return std::to_string(args.numGens) + " " + std::string(timeStep, end) + " " + std::to_string(args.canvasWidth) +
         " " + std::to_string(args.imageFrequency);
}

// The command line that replays the run's census, as the plot's title.
std::string ReplayLine(const Arguments& args, uint64_t seed, const std::string& parametersName) {
  return "ecosim " + ReplayOptions(seed, parametersName) + " " + ArgumentWords(args);
}

// The options beyond the seed and the parameters that change an output:
// those of the GIF, the plot and the tables, each when it differs from its
// default.
std::string OutputOptions(const Options& options) {
  const Options defaults;
  std::string words;
  if (options.plot) words += " --plot";
  if (options.label) words += " --label";
  if (options.delayHundredths != defaults.delayHundredths) words += " --delay " + std::to_string(options.delayHundredths);
  if (options.loopCount != defaults.loopCount) words += " --loop " + std::to_string(options.loopCount);
  if (options.demography) words += " --demography";
  if (options.events) words += " --events";
  if (options.familiesEvery) words += " --families " + std::to_string(*options.familiesEvery);
  return words;
}

// Standard output as one run writes it. The first failure to write it is
// kept for its message: the census is flushed line by line, and the failure
// is reported where it is looked for, after the census.
class StandardOutput {
 public:
  void FlushNow() {
    if (std::fflush(stdout) != 0 && error_ == 0) error_ = errno;
  }

  // Writes `text` at once, after what stdio holds. False when it was not
  // written whole: standard output failed, or a signal interrupted the
  // write, which stdio would drop unwritten while it counts as written, so
  // that the run record's count of census lines would pass what a reader
  // got. A pipe takes a census line, shorter than PIPE_BUF, whole or not
  // at all.
  bool WriteNow(std::string_view text) {
    FlushNow();
    while (!text.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
      if (n > 0) {
        text.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR && InterruptingSignal() == 0) {
        continue;
      } else {
        if (n < 0 && errno != EINTR && error_ == 0) error_ = errno;
        return false;
      }
    }
    return true;
  }

  // The census is lost when standard output cannot take it; a closed pipe
  // ends the program through SIGPIPE before this is reached. The failure is
  // reported once; the files are still written.
  bool Written() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && error_ == 0) return true;
    const int error = error_ != 0 ? error_ : errno;
    if (!reported_) Complain(std::string("ecosim: failed to write standard output: ") + std::strerror(error));
    reported_ = true;
    return false;
  }

 private:
  int error_ = 0;
  bool reported_ = false;
};

// Everything the run prints passes here, so that the progress line is out
// of the way first.
class Console {
 public:
  explicit Console(Progress& progress) : progress_(progress) {}

  void Say(const char* line) {
    progress_.BeforeConsoleOutput();
    std::fprintf(stdout, "%s\n", line);
  }

  // A census line is written at once, so that a long run shows its census
  // while it runs, on a pipe or in a file too. False when it was not
  // written whole.
  bool SayCensus(const std::string& line) {
    progress_.BeforeConsoleOutput();
    return output_.WriteNow(line);
  }

  void Complain(const std::string& line) {
    progress_.Finish();
    ecosim::Complain(line);
  }

  bool Written() {
    progress_.BeforeConsoleOutput();
    return output_.Written();
  }

  Progress& progress() { return progress_; }

 private:
  Progress& progress_;
  StandardOutput output_;
};

// `what` is "log file" or "GIF file"; `reason` names the file.
int FailToCreate(Console& console, const std::string& what, const std::string& reason) {
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
  console.Complain(std::string(stamp) + " failed to create " + what + ": " + reason);
  return kExitFailure;
}

void ReportWriteFailure(Console& console, const std::string& fileName, const files::OutputFile& file) {
  console.Complain(std::string("failed to write ") + Shown(fileName) + ": " + file.error);
}

// A file's final name can become a folder while the run goes on, which the
// move into place at the end would fail on: found before the file is said
// to be saved.
bool StillReplaceable(files::OutputFile& file) {
  struct stat target {};
  if (file.temporaryPath.empty() || stat(file.finalPath.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return true;
  file.error = std::strerror(EISDIR);
  return false;
}

// Closes the log, whose rows were written as the run went on. It is
// complete and closed before its completion is announced; one that failed
// costs neither the census nor the animation. Returns whether the log is
// complete.
bool FinishCensus(Console& console, RunOutputs& outputs) {
  const bool written = files::CloseOutputFile(outputs.log.file) && StillReplaceable(outputs.log.file);
  // Before a write that the signal cut short (one that gave up waiting for
  // a slow reader) is taken for a failed output.
  ThrowIfInterrupted();
  if (written) {
    console.Say("Population data saved to population_log.csv");
  } else {
    ReportWriteFailure(console, outputs.log.name, outputs.log.file);
  }
  console.Written();
  return written;
}

// Writes a file made whole at the end, `what` ("plot"), to its temporary
// file: its text, made by `text`, and the file itself. Returns whether it
// is complete; a failure is reported. Memory running out for its text or
// its file costs that file alone, and is told by `outOfMemory`.
bool WriteWhole(Console& console, RunFile& output, const char* what, const std::function<std::string()>& text,
                bool& outOfMemory) {
  try {
    const std::string whole = text();
    if (files::CreateOutputFile(output.file, output.name)) {
      files::PutText(output.file, whole);
      files::CloseOutputFile(output.file);
    }
  } catch (const std::bad_alloc&) {
    console.Complain(std::string("ecosim: out of memory in the ") + what + "; " + Shown(output.name) +
                     " is not written");
    outOfMemory = true;
    return false;
  }
  ThrowIfInterrupted();
  if (!output.file.error.empty()) {
    ReportWriteFailure(console, output.name, output.file);
    return false;
  }
  return true;
}

// Writes the plot, folded from the census as the run went on, to its
// temporary file after the census. Returns whether it is complete.
bool FinishPlot(Console& console, const PopulationPlot& plot, const std::optional<Divergence>& divergence,
                RunOutputs& outputs, bool& outOfMemory) {
  if (!WriteWhole(console, outputs.plot, "plot", [&] { return PlotSvg(plot, divergence); }, outOfMemory)) {
    return false;
  }
  console.Say("Population plot saved to population_plot.svg");
  console.Written();
  return true;
}

// Frames are drawn and coded a band of rows at a time, so what a frame needs
// grows with its width only. Coding that cannot fit is refused before the GIF
// is created, rather than leaving the system to end the program midway.
bool FrameCodingFitsInMemory(int64_t canvasWidth, std::string* why) {
  double needed = FrameCodingBytes(canvasWidth);
  double memoryBytes = MemoryRoomBytes();
  if (memoryBytes <= 0 || needed <= memoryBytes) return true;
  char text[200];
  std::snprintf(text, sizeof text,
                "ecosim: a frame of %lld x %lld pixels needs %.1f MB, more than the %.1f MB of memory available",
                static_cast<long long>(canvasWidth), static_cast<long long>(canvasWidth), needed / 1e6,
                memoryBytes / 1e6);
  *why = text;
  return false;
}

// The animation, made while the run goes on: its file is created and its
// coding set up before the run, and the states that become frames
// are coded as they come. What went wrong is reported only after the
// census, where the animation stage has always reported it.
struct Animation {
  Config config;
  std::string tooLarge;  // the frame does not fit in memory
  bool created = false;
};

Animation StartAnimation(const Arguments& args, const Options& options, WorkerPool& pool, RunOutputs& outputs) {
  Animation animation;
  Config& config = animation.config;
  config.CanvasWidth = args.canvasWidth;
  config.AgentColor = {255, 255, 255, 255};
  config.BackgroundColor = {173, 216, 230, 0};
  if (!FrameCodingFitsInMemory(config.CanvasWidth, &animation.tooLarge)) return animation;
  animation.created = files::CreateOutputFile(outputs.gif.file, outputs.gif.name);
  if (!animation.created) return animation;
  FrameStyle style;
  style.delayHundredths = options.delayHundredths;
  if (options.label) style.label = PlaceLabel(config.CanvasWidth, args.numGens);
  // The frames are coded by the step's workers between the step's jobs.
  outputs.framePipeline = std::make_unique<FramePipeline>(outputs.gif.file, config, style, options.loopCount, pool,
                                                          [] { return InterruptingSignal() != 0; });
  return animation;
}

// While the run waits for frames being coded, it still answers an
// interruption and keeps the progress line fresh.
std::function<void(int64_t written)> WhileFramesWait(Progress& progress) {
  return [&progress](int64_t written) {
    ThrowIfInterrupted();
    progress.OnFramesEncoded(written);
  };
}

// Waits for the last frames and closes the GIF's temporary file. Returns
// whether it is complete; what went wrong is reported here, memory running
// out also by `outOfMemory`.
bool FinishAnimation(Console& console, const Animation& animation, RunOutputs& outputs, int64_t frameCount,
                     bool& outOfMemory) {
  if (!animation.tooLarge.empty()) {
    console.Complain(animation.tooLarge);
    return false;
  }
  if (!animation.created) {
    console.progress().Finish();
    console.Say("Sorry: couldn't create the file!");
    return false;
  }
  Progress& progress = console.progress();
  std::string reason;
  bool written = false;
  try {
    written = outputs.framePipeline->Finish(&reason, WhileFramesWait(progress));
  } catch (const std::bad_alloc&) {
    console.Complain("ecosim: out of memory in the frames: a frame of " + std::to_string(animation.config.CanvasWidth) +
                     " x " + std::to_string(animation.config.CanvasWidth) + " pixels does not fit in memory; " +
                     Shown(outputs.gif.name) + " is not written");
    outOfMemory = true;
    return false;
  }
  if (written && !files::CloseOutputFile(outputs.gif.file)) {
    written = false;
    reason = outputs.gif.file.error;
  }
  if (!written) ThrowIfInterrupted();  // a write that gave up waiting for a slow reader
  if (written) progress.OnFramesEncoded(frameCount);
  progress.Finish();
  if (written) return true;
  console.Complain("failed to write " + Shown(outputs.gif.name) + ": " + reason);
  return false;
}

// What the run leaves for the stages after it.
struct RunEnd {
  std::optional<Divergence> divergence;
  // Why the run ended early for want of memory ("out of memory in the time
  // step of generation 12"), or "".
  std::string shortage;
  bool outOfMemory = false;  // here or in a later stage: the exit status says so
  // Why the tables could not go on ("more than 4294967295 families have
  // appeared, ..."), or "".
  std::string tablesEnd;
  int64_t last = -1;   // the last generation reported
  int64_t frameCount = 0;  // states that became frames
};

// Where the run stands within a generation, for a failed allocation's message.
enum class Stage { Step, Census, Frame };

std::string ShortageIn(Stage stage, int64_t generation) {
  if (generation == 0 && stage == Stage::Step) return "out of memory in making the starting world";
  const char* where = stage == Stage::Step ? "the time step" : stage == Stage::Census ? "the census" : "the frame";
  return std::string("out of memory in ") + where + " of generation " + std::to_string(generation);
}

// The parameters the run was given, in the file that replays it from its
// own folder: the program's version and the command come first, the
// command with every option that changes an output, so that it makes
// every file again.
std::string ParametersOfTheRun(const ModelParameters& parameters, const Arguments& args, const Options& options,
                               uint64_t seed) {
  std::string version = VersionLine();
  version.pop_back();  // its newline
  return "# Written by " + version + ". In this file's folder, this command replays the run:\n# ecosim " +
         ReplayOptions(seed, kParameterFileName) + OutputOptions(options) + " " + ArgumentWords(args) + "\n\n" +
         ParameterFileText(parameters);
}

// What the frames may hold for each family of a state, as counted here:
// the copies of the states handed over and not yet coded, and for each
// state being coded, one on each of the pool's `threads`, its painting,
// counted as one copy more. The painting's recording takes more, some 250
// to 700 bytes a family, so this undercounts a crowded world's frames: a
// worker short of memory then hands its frame back, and memory running out
// on the run's thread costs the GIF alone.
double FrameBytesPerFamily(const RunOutputs& outputs, int threads) {
  if (!outputs.framePipeline) return 0;
  return (FramePipeline::kFramesAheadPerThread * threads + threads) * 2 * sizeof(FamilyGlyph);
}

// The next step's families would not fit in memory, for the reason given.
struct NoRoom {
  std::string why;
};

// The tables cannot tell the next state's families apart, for the reason given.
struct TablesEnd {
  std::string why;
};

TableFiles TableFilesOf(RunOutputs& outputs) {
  auto fileOf = [](RunFile& table) { return table.name.empty() ? nullptr : &table.file; };
  return {fileOf(outputs.ledger), fileOf(outputs.events), fileOf(outputs.families), outputs.familiesEvery};
}

// Runs the world, printing each generation's census line and writing its
// log row as soon as its state exists, and handing the states that become
// frames to the animation; with --plot, each census is folded into it.
// The observer, when there is one, is shown each generation after that.
//
// A generation is reported whole or not at all: what it needs is made
// first (its census lines, its frame's copy of the state), and only then
// written out, so that memory running out in a generation leaves every
// output with the generations before it. Before each step the families it
// may make are weighed against the memory left (FamilyRoom). An
// interruption is looked for between generations and within long steps.
RunEnd RunAndReport(Console& console, RunContext& run, const Arguments& args, const Options& options,
                    const std::shared_ptr<const ModelParameters>& parameters, RunOutputs& outputs,
                    std::optional<PopulationPlot>& plot, RunRecorder& recorder, const RunObserver* observer) {
  Progress& progress = console.progress();
  files::PutText(outputs.log.file, std::string(kCensusLogHeader) + "\n");
  RunEnd end;
  Stage stage = Stage::Step;
  FamilyRoom room(FrameBytesPerFamily(outputs, run.pool.threads()));
  const WatchedSteps watched(run.watch, ThrowIfInterrupted, [&progress] { progress.OnWork(); });
  const TableFiles tableFiles = TableFilesOf(outputs);
  std::optional<RunTables> tables;
  // The step's watcher goes before the tables, however the run ends.
  struct Watching {
    RunContext& run;
    ~Watching() { run.observer = nullptr; }
  } watching{run};
  if (tableFiles.ledger || tableFiles.events || tableFiles.families) {
    tables.emplace(tableFiles, args.timeStep);
    tables->Begin();
    run.observer = &*tables;
  }
  auto report = [&](int64_t generation, const Ecosystem& state) {
    ThrowIfInterrupted();
    if (std::string why; tables && !RunTables::IdsFit(state, &why)) throw TablesEnd{why};
    stage = Stage::Census;
    const CensusRow row = TakeCensus(generation, state);
    const std::string consoleLine = ConsoleLine(row);
    const std::string logRow = LogRow(row);
    const bool drawn = IsDrawnState(generation, args.imageFrequency);
    std::optional<FrameState> frame;
    stage = Stage::Frame;
    if (drawn && outputs.framePipeline) frame.emplace(state, generation, options.drawPlants);
    const bool shown = console.SayCensus(consoleLine);
    files::PutText(outputs.log.file, logRow);
    files::WriteOutNow(outputs.log.file);
    if (tables) tables->OnState(generation, state);
    if (plot) AddToPlot(*plot, row, state.weather);
    end.last = generation;
    // Before the frames, so that the progress never shows a generation
    // without its families.
    progress.OnGeneration(generation, state.Families.size());
    if (shown) recorder.OnGeneration(generation, state.Families.size());
    if (drawn) {
      ++end.frameCount;
      if (frame) {
        outputs.framePipeline->Submit(std::move(*frame), WhileFramesWait(progress));
        progress.OnFramesEncoded(outputs.framePipeline->Written());
      }
    }
    if (observer) (*observer)(generation, state, logRow);
    stage = Stage::Step;
    if (generation == args.numGens) return;
    if (std::string why; !room.NextStepFits(state, generation + 1, &why)) throw NoRoom{why};
  };
  try {
    end.divergence = RunEcosystem(InitializeEcosystem(run.random, parameters), run, args.numGens, args.timeStep, report);
  } catch (const std::bad_alloc&) {
    end.shortage = ShortageIn(stage, end.last + 1);
  } catch (const NoRoom& noRoom) {
    end.shortage = noRoom.why;
  } catch (const TablesEnd& tablesEnd) {
    end.tablesEnd = tablesEnd.why;
  }
  if (tables) tables->DropUnfinishedGeneration();
  end.outOfMemory = !end.shortage.empty();
  progress.OnSimulationEnded(end.frameCount);
  return end;
}

// Moves the finished files into place, the log first, unless the run was
// interrupted by now: from here on a signal changes nothing, since the
// outputs are the new ones. "GIF drawn!" once the animation is in place.
// Returns whether every file the run makes is finished and in place.
bool CommitOutputs(Console& console, RunOutputs& outputs) {
  ThrowIfInterrupted();
  bool allInPlace = true;
  for (RunFile* output : outputs.All()) {
    if (output->name.empty()) continue;
    const bool inPlace = output->finished && files::CommitOutputFile(output->file);
    if (output->finished && !inPlace) ReportWriteFailure(console, output->name, output->file);
    if (inPlace && output == &outputs.gif) console.Say("GIF drawn!");
    allInPlace = allInPlace && inPlace;
  }
  return allInPlace;
}

// "; the run ends at generation 187 of 300 (seed 1; add --seed 1 to replay
// it)": the end of the message of a run that ended early.
std::string EarlyEnd(const RunEnd& end, const Arguments& args, uint64_t seed, const std::string& parametersName) {
  return "; the run ends at generation " + std::to_string(end.last) + " of " + std::to_string(args.numGens) +
         " (seed " + std::to_string(seed) + "; add " + Shown(ReplayOptions(seed, parametersName)) + " to replay it)";
}

// The exit status once the outputs are in place, or not (`outputsFailed`),
// with the message of a run that ended early, which is given whatever
// else failed. Memory running out wins over a failed output, and a failed
// output over a divergence: the status names the worst that happened.
int Finish(Console& console, const RunEnd& end, const Arguments& args, uint64_t seed,
           const std::string& parametersName, bool outputsFailed) {
  if (!end.shortage.empty()) console.Complain("ecosim: " + end.shortage + EarlyEnd(end, args, seed, parametersName));
  if (!end.tablesEnd.empty()) console.Complain("ecosim: " + end.tablesEnd + EarlyEnd(end, args, seed, parametersName));
  if (end.divergence) {
    console.Complain("ecosim: the " + end.divergence->species +
                     " head count passed the 64-bit range in generation " +
                     std::to_string(end.divergence->generation) + EarlyEnd(end, args, seed, parametersName));
  }
  if (end.outOfMemory || outputsFailed || end.divergence || !end.tablesEnd.empty()) {
    const bool consoleWritten = console.Written();
    if (end.outOfMemory) return kExitOutOfMemory;
    return outputsFailed || !consoleWritten || !end.tablesEnd.empty() ? kExitFailure : kExitDiverged;
  }
  console.Say("Ecosystem simulation completed!");
  return console.Written() ? kExitComplete : kExitFailure;
}

// A standard stream that was closed before the program started is opened on
// /dev/null, so that no file the program creates takes its number and
// receives what was meant for it. Returns whether standard output was open.
bool OpenStandardStreams() {
  bool outputOpen = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) outputOpen = false;
    (void)open("/dev/null", O_RDWR);  // kept open; it takes the lowest free number, fd
  }
  return outputOpen;
}

// The cores this process may run on, which may be fewer than the machine
// has (a container's or taskset's limit).
int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int cores = CPU_COUNT(&set);
  return cores < 1 ? 1 : std::min(cores, kMaxJobs);
}

// Creates the tables the options ask for, named in the output folder. False
// once one cannot be created, which is reported.
bool CreateTables(Console& console, const Options& options, RunOutputs& outputs) {
  if (options.demography) outputs.ledger.name = InFolder(options.outputDir, kLedgerFileName);
  if (options.events) outputs.events.name = InFolder(options.outputDir, kEventTableFileName);
  if (options.familiesEvery) outputs.families.name = InFolder(options.outputDir, kFamilyTableFileName);
  outputs.familiesEvery = options.familiesEvery.value_or(0);
  for (RunFile* table : outputs.Tables()) {
    if (table->name.empty() || CreateTable(table->file, table->name)) continue;
    FailToCreate(console, "table file", "open " + Shown(table->name) + ": " + table->file.error);
    return false;
  }
  return true;
}

// Closes the tables, whose rows were written as the run went on; one that
// failed is reported and costs no other output.
void FinishTables(Console& console, RunOutputs& outputs) {
  for (RunFile* table : outputs.Tables()) {
    if (table->name.empty()) continue;
    table->finished = files::CloseOutputFile(table->file) && StillReplaceable(table->file);
    ThrowIfInterrupted();  // a write the signal cut short is no failed output
    if (!table->finished) ReportWriteFailure(console, table->name, table->file);
  }
}

// The run with its outputs made as it goes: the census on standard output
// and in the log, and the animation; at the end the plot and the
// parameters, when asked for. A failed output costs none of the others.
int RunAndWrite(const Arguments& args, const Options& options,
                const std::shared_ptr<const ModelParameters>& parameters, uint64_t seed, RunRecorder& recorder,
                const RunObserver* observer = nullptr) {
  const int threads = options.jobs ? *options.jobs : AvailableCores();
  RunContext run(seed, threads);
  Progress progress(ProgressForStandardError(options.progress), args.numGens,
                    FrameCount(args.numGens, args.imageFrequency), seed);
  Console console(progress);
  RunOutputs outputs;
  outputs.log.name = InFolder(options.outputDir, kLogFileName);
  outputs.gif.name = InFolder(options.outputDir, kGifFileName);
  if (options.plot) outputs.plot.name = InFolder(options.outputDir, kPlotFileName);
  if (options.HasParameters()) outputs.parameters.name = InFolder(options.outputDir, kParameterFileName);
  // First, so that a record is left however the run ends from here on.
  if (!options.runRecord.empty()) {
    if (std::string why; !recorder.Create(options.runRecord, &why)) {
      return FailToCreate(console, "run record", "open " + Shown(options.runRecord) + ": " + why);
    }
    recorder.Start(seed,
                   "ecosim " + ReplayOptions(seed, outputs.parameters.name) + OutputOptions(options) + " " +
                       ArgumentWords(args),
                   ParameterFileText(*parameters));
  }
  if (!CreatePopulationLog(outputs.log.file, outputs.log.name)) {
    return FailToCreate(console, "log file", "open " + Shown(outputs.log.name) + ": " + outputs.log.file.error);
  }
  if (!CreateTables(console, options, outputs)) return kExitFailure;
  const Animation animation = StartAnimation(args, options, run.pool, outputs);
  // A GIF that could be written but is refused (it could not be replaced
  // safely, or no one reads its FIFO) stops the run before it starts.
  if (outputs.gif.file.refused) {
    return FailToCreate(console, "GIF file", "open " + Shown(outputs.gif.name) + ": " + outputs.gif.file.error);
  }
  std::optional<PopulationPlot> plot;
  // The title is the command on one line, with no control character
  // (which XML forbids) whatever the folder is called.
  if (options.plot) plot = StartPlot(args.numGens, Shown(ReplayLine(args, seed, outputs.parameters.name)));
  RunEnd end = RunAndReport(console, run, args, options, parameters, outputs, plot, recorder, observer);
  outputs.log.finished = FinishCensus(console, outputs);
  FinishTables(console, outputs);
  outputs.plot.finished = plot && FinishPlot(console, *plot, end.divergence, outputs, end.outOfMemory);
  outputs.parameters.finished =
      !outputs.parameters.name.empty() &&
      WriteWhole(console, outputs.parameters, "parameters",
                 [&] { return ParametersOfTheRun(*parameters, args, options, seed); }, end.outOfMemory);
  outputs.gif.finished = FinishAnimation(console, animation, outputs, end.frameCount, end.outOfMemory);
  const bool committed = CommitOutputs(console, outputs);
  recorder.OnEnd(end.outOfMemory ? RunEnding::OutOfMemory
                 : end.divergence ? RunEnding::Diverged
                                  : RunEnding::Completed,
                 end.divergence);
  return Finish(console, end, args, seed, outputs.parameters.name, !committed);
}

// --print-params: the parameter file of the defaults, or of those the line
// gives.
int PrintParameters(const Options& options) {
  ModelParameters parameters;
  if (std::string why; !ReadParameters(options.parameterFile, options.settings, &parameters, &why)) {
    ThrowIfInterrupted();  // a signal cut the reading of the file short
    Complain(why);
    return kExitBadArguments;
  }
  std::fputs(ParameterFileText(parameters).c_str(), stdout);
  return StandardOutput().Written() ? kExitComplete : kExitFailure;
}

int RunCommandLine(int argc, const char* const* argv, RunRecorder& recorder) {
  if (!OpenStandardStreams()) {
    Complain("ecosim: standard output is closed, so the census has nowhere to go");
    return kExitFailure;
  }
  CommandLine line;
  std::string refusal;
  const bool accepted = ParseCommandLine(argc, argv, &line, &refusal);
  const Options& options = line.options;
  if (line.action == CommandLine::Action::PrintParameters) return PrintParameters(options);
  if (line.action != CommandLine::Action::Run) {
    std::fputs((line.action == CommandLine::Action::Help ? HelpText() : VersionLine()).c_str(), stdout);
    return StandardOutput().Written() ? kExitComplete : kExitFailure;
  }
  std::fputs("Starting Ecosystem Simulation!\n", stdout);
  if (!accepted) {
    Complain(refusal);
    return kExitBadArguments;
  }
  // Refused parameters are refused like the command line: before anything
  // is created.
  std::shared_ptr<const ModelParameters> parameters = DefaultParameters();
  if (options.HasParameters()) {
    ModelParameters read;
    if (std::string why; !ReadParameters(options.parameterFile, options.settings, &read, &why)) {
      ThrowIfInterrupted();  // a signal cut the reading of the file short
      Complain(why);
      return kExitBadArguments;
    }
    parameters = std::make_shared<const ModelParameters>(read);
  }
  if (!options.outputDir.empty()) {
    if (std::string why; !MakeOutputFolder(options.outputDir, &why)) {
      Complain("ecosim: invalid --output-dir " + Quoted(options.outputDir) + ": " + why + " (see ecosim --help)");
      return kExitBadArguments;
    }
  }
  const uint64_t seed = options.seed ? *options.seed : FreshSeed();
  if (options.serve) {
    return ServeRuns(line.args, ArgumentWords(line.args), options, parameters, seed,
                     [&line, &recorder](const Options& runOptions, const std::shared_ptr<const ModelParameters>& runParameters,
                             uint64_t runSeed, const RunObserver& observer) {
                       return RunAndWrite(line.args, runOptions, runParameters, runSeed, recorder, &observer);
                     });
  }
  return RunAndWrite(line.args, options, parameters, seed, recorder);
}

// The run's exit status, once its outputs are in place or gone.
int RunToItsEnd(int argc, const char* const* argv, RunRecorder& recorder) {
  try {
    return RunCommandLine(argc, argv, recorder);
  } catch (const Interrupted&) {
    recorder.OnEnd(RunEnding::Interrupted, std::nullopt);
    return EndInterruptedRun();
  } catch (const std::bad_alloc&) {
    // Where no stage above caught it (making the outputs' text at the end,
    // say): the temporary files are gone with the stages that made them.
    std::fflush(stdout);
    Complain("ecosim: out of memory");
    recorder.OnEnd(RunEnding::OutOfMemory, std::nullopt);
    return kExitOutOfMemory;
  }
}

// The run record, written last, holds the status the run ends with; one
// that cannot be written fails a run that had a result, as any output does.
int WriteRunRecord(RunRecorder& recorder, int status) {
  std::string why;
  try {
    if (recorder.Finish(status, &why)) return status;
  } catch (const std::bad_alloc&) {
    why = "ecosim: out of memory; the run record is not written";
  }
  Complain(why);
  return status == kExitComplete || status == kExitDiverged ? kExitFailure : status;
}

}  // namespace

int RunProgram(int argc, const char* const* argv) {
  CatchInterruptions();
  RunRecorder recorder;
  return WriteRunRecord(recorder, RunToItsEnd(argc, argv, recorder));
}

}  // namespace ecosim

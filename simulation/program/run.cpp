#include "simulation/program/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "gifhelper/gif.h"
#include "gifhelper/output_file.h"
#include "simulation/program/options.h"
#include "simulation/program/output_folder.h"
#include "simulation/program/census_report.h"
#include "simulation/frames/frames.h"
#include "simulation/program/population_log.h"
#include "simulation/program/population_plot.h"
#include "simulation/program/progress.h"
#include "simulation/model/random.h"
#include "simulation/model/step.h"

namespace ecosim {
namespace {

constexpr const char* kGifBaseName = "Animal_Sim.gif";
constexpr const char* kGifFileName = "Animal_Sim.gif.out.gif";

// What the output needs of a run: the census of every generation, the
// states that become frames and, with --plot, the plot folded from the
// census as it comes. Nothing else of the run is kept.
struct RunRecord {
  std::vector<CensusRow> census;
  std::vector<FrameState> drawnStates;
  std::optional<PopulationPlot> plot;
  std::optional<Divergence> divergence;
};

RunRecord RecordRun(const Arguments& args, Progress& progress, std::optional<PopulationPlot> plot) {
  RunRecord run;
  run.plot = std::move(plot);
  run.divergence = RunEcosystem(InitializeEcosystem(), args.numGens, args.timeStep,
                                [&](int64_t generation, const Ecosystem& state) {
                                  run.census.push_back(TakeCensus(generation, state));
                                  if (run.plot) AddToPlot(*run.plot, run.census.back(), state.weather);
                                  if (IsDrawnState(generation, args.imageFrequency)) run.drawnStates.emplace_back(state, generation);
                                  progress.OnGeneration(generation, state.Families.size());
                                });
  progress.OnSimulationEnded(static_cast<int64_t>(run.drawnStates.size()));
  return run;
}

// The command line that replays the run, as the plot's title.
std::string ReplayLine(const Arguments& args, uint64_t seed) {
  char timeStep[32];
  auto [end, error] = std::to_chars(timeStep, timeStep + sizeof timeStep, args.timeStep);
  (void)error;
  return "ecosim --seed " + std::to_string(seed) + " " + std::to_string(args.numGens) + " " +
         std::string(timeStep, end) + " " + std::to_string(args.canvasWidth) + " " +
         std::to_string(args.imageFrequency);
}

void Complain(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool Flushed() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

std::string OutputFailure() { return std::string("ecosim: failed to write standard output: ") + std::strerror(errno); }

// The census is lost when standard output cannot take it; a closed pipe
// ends the program through SIGPIPE before this is reached.
bool StandardOutputWritten() {
  if (Flushed()) return true;
  Complain(OutputFailure());
  return false;
}

// Everything the run prints passes here, so that the progress line is out
// of the way first.
class Console {
 public:
  explicit Console(Progress& progress) : progress_(progress) {}

  void Say(const char* line) {
    progress_.BeforeConsoleOutput();
    std::fprintf(stdout, "%s\n", line);
  }

  void SayCensus(const CensusRow& row) {
    progress_.BeforeConsoleOutput();
    std::fputs(ConsoleLine(row).c_str(), stdout);
  }

  void Complain(const std::string& line) {
    progress_.Finish();
    ecosim::Complain(line);
  }

  bool Written() {
    if (Flushed()) return true;
    Complain(OutputFailure());
    return false;
  }

  Progress& progress() { return progress_; }

 private:
  Progress& progress_;
};

int FailToCreateLog(Console& console, const std::string& reason) {
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
  console.Complain(std::string(stamp) + " failed to create log file: " + reason);
  return kExitFailure;
}

int FailToWriteLog(Console& console, const PopulationLog& log) {
  console.Complain(std::string("failed to write ") + PopulationLog::kFileName + ": " + log.error());
  return kExitFailure;
}

// Prints the census line and writes the log row of every generation. The log
// is complete, flushed and closed before its completion is announced.
int ReportCensus(Console& console, const RunRecord& run, PopulationLog& log) {
  if (!log.Write(kLogHeader)) return FailToWriteLog(console, log);
  for (const CensusRow& row : run.census) {
    console.SayCensus(row);
    if (!log.Write(LogRow(row))) return FailToWriteLog(console, log);
  }
  if (!log.Close()) return FailToWriteLog(console, log);
  console.Say("Population data saved to population_log.csv");
  return console.Written() ? kExitComplete : kExitFailure;
}

int WritePlot(Console& console, const RunRecord& run, const Options& options) {
  std::string svg = PlotSvg(*run.plot, run.divergence);
  gifhelper::OutputFile file;
  if (gifhelper::CreateOutputFile(file, InFolder(options.outputDir, kPlotFileName))) {
    gifhelper::PutBytes(file, svg.data(), svg.size());
    gifhelper::FinishOutputFile(file);
  }
  if (!file.error.empty()) {
    console.Complain(std::string("failed to write ") + kPlotFileName + ": " + file.error);
    return kExitFailure;
  }
  console.Say("Population plot saved to population_plot.svg");
  return console.Written() ? kExitComplete : kExitFailure;
}

// What the system can still give without swapping, as it reports it; the
// whole of the physical memory where it does not say.
double AvailableMemoryBytes() {
  if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, meminfo)) found = std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1;
    std::fclose(meminfo);
    if (found) return static_cast<double>(kib) * 1024;
  }
  return static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// A frame is held twice while it is encoded: as RGBA and as palette indices.
// One that cannot fit is refused before the GIF is created, rather than
// leaving the system to end the program midway.
bool FrameFitsInMemory(int64_t canvasWidth, std::string& why) {
  double frameBytes = 5.0 * static_cast<double>(canvasWidth) * static_cast<double>(canvasWidth);
  double memoryBytes = AvailableMemoryBytes();
  if (memoryBytes <= 0 || frameBytes <= memoryBytes) return true;
  char text[200];
  std::snprintf(text, sizeof text,
                "ecosim: a frame of %lld x %lld pixels needs %.1f GB, more than the %.1f GB of memory available",
                static_cast<long long>(canvasWidth), static_cast<long long>(canvasWidth), frameBytes / 1e9,
                memoryBytes / 1e9);
  why = text;
  return false;
}

// The frames of the run, each counted as encoded once the writer asks for
// the next.
gifhelper::FrameSource CountedFrames(const RunRecord& run, const Config& config, std::optional<LabelLayout> label,
                                     Progress& progress) {
  gifhelper::FrameSource frames = AnimateSystem(run.drawnStates, config, 1, label);
  frames.frame = [draw = std::move(frames.frame), &progress](int64_t index) {
    progress.OnFramesEncoded(index);
    return draw(index);
  };
  return frames;
}

int AnimationStage(Console& console, const RunRecord& run, const Arguments& args, const Options& options) {
  Config config;
  config.CanvasWidth = args.canvasWidth;
  config.AgentColor = {255, 255, 255, 255};
  config.BackgroundColor = {173, 216, 230, 0};
  std::string why;
  if (!FrameFitsInMemory(config.CanvasWidth, why)) {
    console.Complain(why);
    return kExitFailure;
  }
  gifhelper::GifResult result;
  try {
    std::optional<LabelLayout> label;
    if (options.label) label = PlaceLabel(config.CanvasWidth, args.numGens);
    result = gifhelper::ImagesToGIF(CountedFrames(run, config, label, console.progress()),
                                    InFolder(options.outputDir, kGifBaseName),
                                    {options.delayHundredths, options.loopCount});
  } catch (const std::bad_alloc&) {
    console.Complain("ecosim: a frame of " + std::to_string(config.CanvasWidth) + " x " +
                     std::to_string(config.CanvasWidth) + " pixels does not fit in memory");
    return kExitFailure;
  }
  if (result.status == gifhelper::GifStatus::Written)
    console.progress().OnFramesEncoded(static_cast<int64_t>(run.drawnStates.size()));
  console.progress().Finish();
  switch (result.status) {
    case gifhelper::GifStatus::CannotCreate:
      console.Say("Sorry: couldn't create the file!");
      return kExitFailure;
    case gifhelper::GifStatus::WriteFailed:
      console.Complain(std::string("failed to write ") + kGifFileName + ": " + result.reason);
      return kExitFailure;
    case gifhelper::GifStatus::Written:
      break;
  }
  console.Say("GIF drawn!");
  return kExitComplete;
}

int Finish(Console& console, const RunRecord& run, const Arguments& args, uint64_t seed) {
  if (run.divergence) {
    int64_t last = static_cast<int64_t>(run.census.size()) - 1;
    std::string replay = std::to_string(seed);
    console.Complain("ecosim: the " + run.divergence->species + " head count passed the 64-bit range in generation " +
                     std::to_string(run.divergence->generation) + "; the run ends at generation " +
                     std::to_string(last) + " of " + std::to_string(args.numGens) + " (seed " + replay +
                     "; add --seed " + replay + " to replay it)");
    return console.Written() ? kExitDiverged : kExitFailure;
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

}  // namespace

int RunProgram(int argc, const char* const* argv) {
  if (!OpenStandardStreams()) {
    Complain("ecosim: standard output is closed, so the census has nowhere to go");
    return kExitFailure;
  }
  CommandLine line = ParseCommandLine(argc, argv);
  if (line.action != CommandLine::Action::Run) {
    std::fputs((line.action == CommandLine::Action::Help ? HelpText() : VersionLine()).c_str(), stdout);
    return StandardOutputWritten() ? kExitComplete : kExitFailure;
  }
  std::fputs("Starting Ecosystem Simulation!\n", stdout);
  if (!line.error.empty()) {
    Complain(line.error);
    return kExitBadArguments;
  }
  const Options& options = line.options;
  if (!options.outputDir.empty()) {
    std::string why = MakeOutputFolder(options.outputDir);
    if (!why.empty()) {
      Complain("ecosim: invalid --output-dir " + Quoted(options.outputDir) + ": " + why + " (see ecosim --help)");
      return kExitBadArguments;
    }
  }
  const uint64_t seed = options.seed ? *options.seed : FreshSeed();
  SeedRandom(seed);
  const Arguments& args = line.args;
  Progress progress(ProgressForStandardError(options.progress), args.numGens,
                    FrameCount(args.numGens, args.imageFrequency), seed);
  Console console(progress);
  std::optional<PopulationPlot> plot;
  if (options.plot) plot = StartPlot(args.numGens, ReplayLine(args, seed));
  RunRecord run = RecordRun(args, progress, std::move(plot));

  PopulationLog log;
  if (!log.Create(InFolder(options.outputDir, PopulationLog::kFileName))) return FailToCreateLog(console, log.error());
  int status = ReportCensus(console, run, log);
  if (status == kExitComplete && run.plot) status = WritePlot(console, run, options);
  if (status == kExitComplete) status = AnimationStage(console, run, args, options);
  if (status == kExitComplete) status = Finish(console, run, args, seed);
  return status;
}

}  // namespace ecosim

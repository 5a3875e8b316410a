#include "simulation/program/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "gifhelper/gif.h"
#include "gifhelper/output_file.h"
#include "gifhelper/palette.h"
#include "simulation/program/options.h"
#include "simulation/program/output_folder.h"
#include "simulation/program/census_report.h"
#include "simulation/program/interruption.h"
#include "simulation/frames/frames.h"
#include "simulation/program/frame_coding.h"
#include "simulation/program/population_log.h"
#include "simulation/program/progress.h"
#include "simulation/model/random.h"
#include "simulation/model/step.h"

namespace ecosim {
namespace {

// The animation's base name, to which the GIF writer's suffix is appended.
constexpr const char* kGifBaseName = "Animal_Sim.gif";
const std::string kGifFileName = std::string(kGifBaseName) + gifhelper::kOutGifSuffix;

// What the output needs of a run: the census of every generation and the
// states that become frames. Nothing else of the run is kept.
struct RunRecord {
  std::vector<CensusRow> census;
  std::vector<FrameState> drawnStates;
  std::optional<Divergence> divergence;
};

RunRecord RecordRun(const Arguments& args, Progress& progress) {
  RunRecord run;
  run.divergence = RunEcosystem(InitializeEcosystem(), args.numGens, args.timeStep,
                                [&](int64_t generation, const Ecosystem& state) {
                                  ThrowIfInterrupted();
                                  run.census.push_back(TakeCensus(generation, state));
                                  if (IsDrawnState(generation, args.imageFrequency)) run.drawnStates.push_back(state);
                                  progress.OnGeneration(generation, state.Families.size());
                                });
  progress.OnSimulationEnded(static_cast<int64_t>(run.drawnStates.size()));
  return run;
}

// The run's two files. Each is written to a temporary file, and both are
// moved into place at the end, so that an interruption at any moment leaves
// the previous log and GIF as they were; their destructors remove what was
// not moved.
struct RunOutputs {
  gifhelper::OutputFile log;
  gifhelper::OutputFile gif;
};

void Complain(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The census is lost when standard output cannot take it; a closed pipe
// ends the program through SIGPIPE before this is reached. The failure is
// reported once; the files are still written.
bool StandardOutputWritten() {
  static bool reported = false;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (!reported) Complain(std::string("ecosim: failed to write standard output: ") + std::strerror(errno));
  reported = true;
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
    progress_.BeforeConsoleOutput();
    return StandardOutputWritten();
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

void ReportWriteFailure(Console& console, const std::string& fileName, const gifhelper::OutputFile& file) {
  console.Complain(std::string("failed to write ") + fileName + ": " + file.error);
}

// Prints the census line and writes the log row of every generation. The
// log is complete and closed before its completion is announced; one that
// fails costs neither the rest of the census nor the animation. Returns
// whether the log is complete.
bool ReportCensus(Console& console, const RunRecord& run, gifhelper::OutputFile& log) {
  gifhelper::PutText(log, kLogHeader);
  for (const CensusRow& row : run.census) {
    ThrowIfInterrupted();
    console.SayCensus(row);
    gifhelper::PutText(log, LogRow(row));
  }
  const bool written = gifhelper::CloseOutputFile(log);
  if (written) {
    console.Say("Population data saved to population_log.csv");
  } else {
    ReportWriteFailure(console, kLogFileName, log);
  }
  ThrowIfInterrupted();  // before a write that the signal cut short is taken for a failed output
  console.Written();
  return written;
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

// Frames are drawn and coded a band of rows at a time, so what a frame needs
// grows with its width only. Coding that cannot fit is refused before the GIF
// is created, rather than leaving the system to end the program midway.
bool FrameCodingFitsInMemory(int64_t canvasWidth, std::string& why) {
  double needed = FrameCodingBytes(canvasWidth);
  double memoryBytes = AvailableMemoryBytes();
  if (memoryBytes <= 0 || needed <= memoryBytes) return true;
  char text[200];
  std::snprintf(text, sizeof text,
                "ecosim: a frame of %lld x %lld pixels needs %.1f MB, more than the %.1f MB of memory available",
                static_cast<long long>(canvasWidth), static_cast<long long>(canvasWidth), needed / 1e6,
                memoryBytes / 1e6);
  why = text;
  return false;
}

// Writes the animation to its temporary file, each kept state drawn, reduced
// and coded a band of rows at a time as the writer comes to it; the run kept
// only the states that become frames, so every one is drawn. Returns whether
// it is complete; what went wrong is reported here.
bool AnimationStage(Console& console, const RunRecord& run, const Arguments& args, const Options& options,
                    gifhelper::OutputFile& gif) {
  Config config;
  config.CanvasWidth = args.canvasWidth;
  config.AgentColor = {255, 255, 255, 255};
  config.BackgroundColor = {173, 216, 230, 0};
  std::string why;
  if (!FrameCodingFitsInMemory(config.CanvasWidth, why)) {
    console.Complain(why);
    return false;
  }
  if (!gifhelper::CreateOutputFile(gif, InFolder(options.outputDir, kGifFileName))) {
    console.progress().Finish();
    console.Say("Sorry: couldn't create the file!");
    return false;
  }
  // Each frame is counted as encoded once the writer asks for the next.
  Progress& progress = console.progress();
  FrameCoding work;
  gifhelper::CodedFrameSource frames;
  frames.count = static_cast<int64_t>(run.drawnStates.size());
  frames.screenWidth = frames.screenHeight = config.CanvasWidth;
  frames.code = [&](int64_t index, gifhelper::GifSink& sink) {
    ThrowIfInterrupted();
    progress.OnFramesEncoded(index);
    return CodeFrame(run.drawnStates[static_cast<size_t>(index)], config, work, gifhelper::mapOfColorIndices, sink);
  };
  try {
    const bool written = gifhelper::WriteGif(gif, frames);
    if (written) progress.OnFramesEncoded(static_cast<int64_t>(run.drawnStates.size()));
    progress.Finish();
    if (written) return true;
  } catch (const std::bad_alloc&) {
    console.Complain("ecosim: a frame of " + std::to_string(config.CanvasWidth) + " x " +
                     std::to_string(config.CanvasWidth) + " pixels does not fit in memory");
    return false;
  }
  ReportWriteFailure(console, kGifFileName, gif);
  return false;
}

// Moves the finished files into place, the log first, unless the run was
// interrupted by now: from here on a signal changes nothing, since the
// outputs are the new ones. "GIF drawn!" once the animation is in place.
// Returns whether every file that was finished is in place.
bool CommitOutputs(Console& console, RunOutputs& outputs, bool logWritten, bool gifWritten) {
  ThrowIfInterrupted();
  if (logWritten && !gifhelper::CommitOutputFile(outputs.log)) {
    ReportWriteFailure(console, kLogFileName, outputs.log);
    logWritten = false;
  }
  if (gifWritten && !gifhelper::CommitOutputFile(outputs.gif)) {
    ReportWriteFailure(console, kGifFileName, outputs.gif);
    gifWritten = false;
  }
  if (gifWritten) console.Say("GIF drawn!");
  return logWritten && gifWritten;
}

int Finish(Console& console, const RunRecord& run, const Arguments& args, uint64_t seed) {
  if (run.divergence) {
    int64_t last = static_cast<int64_t>(run.census.size()) - 1;
    std::string replay = std::to_string(seed);
    console.Complain("ecosim: the " + run.divergence->species + " head count passed the 64-bit range in generation " +
             std::to_string(run.divergence->generation) + "; the run ends at generation " + std::to_string(last) +
             " of " + std::to_string(args.numGens) + " (seed " + replay + "; add --seed " + replay +
             " to replay it)");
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

// The run, then its outputs: the census on standard output and in the
// log, then the animation. A failed output costs none of the others.
int RunAndWrite(const Arguments& args, const Options& options, uint64_t seed) {
  Progress progress(ProgressForStandardError(options.progress), args.numGens,
                    FrameCount(args.numGens, args.imageFrequency), seed);
  Console console(progress);
  RunRecord run = RecordRun(args, progress);
  RunOutputs outputs;
  if (!CreatePopulationLog(outputs.log, InFolder(options.outputDir, kLogFileName))) {
    return FailToCreateLog(console, outputs.log.error);
  }
  const bool logWritten = ReportCensus(console, run, outputs.log);
  const bool gifWritten = AnimationStage(console, run, args, options, outputs.gif);
  if (!CommitOutputs(console, outputs, logWritten, gifWritten)) {
    console.Written();
    return kExitFailure;
  }
  return Finish(console, run, args, seed);
}

int RunCommandLine(int argc, const char* const* argv) {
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
  return RunAndWrite(line.args, options, seed);
}

}  // namespace

int RunProgram(int argc, const char* const* argv) {
  CatchInterruptions();
  try {
    return RunCommandLine(argc, argv);
  } catch (const Interrupted&) {
    return EndInterruptedRun();
  }
}

}  // namespace ecosim

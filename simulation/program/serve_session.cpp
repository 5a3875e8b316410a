/*
 * Plays one run after another in a single process, under the control of a page. ServeRuns starts
 * the server, then for each run announces its view, calls it with an observer that publishes a
 * generation and waits for its turn, and afterwards waits for the next restart. A restart asked
 * for in the middle of a run unwinds it by an exception from the observer; an interruption leaves
 * the loop and is rethrown. The settings in force are shared with the server's threads, which
 * check restarts against them, so a mutex guards them.
 */
#include "simulation/program/serve_session.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "simulation/model/random.h"
#include "simulation/program/interruption.h"
#include "simulation/program/parameter_file.h"
#include "simulation/program/run.h"
#include "simulation/serve/server.h"
#include "text/quoting.h"

namespace ecosim {
namespace {

// Unwinds the run that the page replaced by a new one.
struct RestartAsked {};

// The token of the page's controls: 128 bits from the system's entropy.
std::string Token() {
  std::random_device entropy;
  std::string token;
  char digits[9];
  // Four words of eight hex digits make 32 characters; `digits` has a ninth place for the
  // terminating null.
  for (int i = 0; i < 4; ++i) {
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(entropy()));
    token += digits;
  }
  return token;
}

// The command line that replays a run's census.
std::string ReplayCommand(const Options& options, uint64_t seed, const std::string& argumentWords) {
  // The seed is spelled out even when it was drawn, or the command would not repeat the run. The
  // file name and settings are quoted for the shell, while the argument words are appended as they
  // came.
  std::string words = "ecosim --seed " + std::to_string(seed);
  if (!options.parameterFile.empty()) words += " --params " + ShellQuote(options.parameterFile);
  for (const std::string& setting : options.settings) words += " --set " + ShellQuote(setting);
  return words + " " + argumentWords;
}

serve::RunView ViewOf(int number, const Arguments& args, const std::string& argumentWords, const Options& options,
                      const ModelParameters& parameters, uint64_t seed) {
  serve::RunView view;
  view.number = number;
  view.seed = seed;
  view.generations = args.numGens;
  view.canvasWidth = args.canvasWidth;
  view.replay = ReplayCommand(options, seed, argumentWords);
  view.parametersToml = "# The run shown by ecosim --serve. In this file's folder, this command replays it:\n# ecosim --seed " +
                        std::to_string(seed) + " --params " + kParameterFileName + " " + argumentWords + "\n\n" +
                        ParameterFileText(parameters);
  for (const ParameterRow& row : ParameterRows(parameters)) {
    view.parameterTable += row.key + "\t" + row.value + "\t" + row.accepted + "\t" + row.meaning + "\n";
  }
  return view;
}

bool InterruptionPending() { return InterruptingSignal() != 0; }

}  // namespace

int ServeRuns(const Arguments& args, const std::string& argumentWords, const Options& options,
              std::shared_ptr<const ModelParameters> parameters, uint64_t seed, const ObservedRun& run) {
  Options current = options;
  // The page's restarts are checked on the server's threads against the
  // current run's settings, which a restart changes.
  std::mutex currentMutex;
  auto settingsAfter = [&](const serve::Restart& restart) {
    std::lock_guard lock(currentMutex);
    // Works on a copy, so that asking about a restart changes nothing. The restart's settings go
    // after those in force.
    std::vector<std::string> settings = current.settings;
    settings.insert(settings.end(), restart.settings.begin(), restart.settings.end());
    return settings;
  };
  serve::ViewServer server(Token(), [&](const serve::Restart& restart, std::string* err) {
    ModelParameters checked;
    // Called on a server thread for the verdict and the message alone: the parameters read are
    // dropped. The file's name needs no lock, since the loop below changes just the settings and
    // the seed of `current`.
    return ReadParameters(current.parameterFile, settingsAfter(restart), &checked, err);
  });
  if (std::string why; !server.Start(*options.serve, &why)) {
    std::fprintf(stderr, "ecosim: --serve: %s\n", why.c_str());
    return kExitFailure;
  }
  std::fprintf(stderr, "ecosim: the run is shown at %s (paused until the page starts it)\n", server.Url().c_str());
  const RunObserver observer = [&](int64_t generation, const Ecosystem& state, const std::string& logRow) {
    server.Publish(generation, logRow, state);
    // After the last generation the run returns to its caller without waiting for the page; the
    // wait for a new run follows in the loop.
    if (generation == args.numGens) return;
    if (!server.controls().AwaitTurn(InterruptionPending)) throw RestartAsked{};
    // AwaitTurn also returns true when interrupted, so the interruption has to be looked at here
    // before the next generation starts.
    ThrowIfInterrupted();
  };
  try {
    for (int number = 1;; ++number) {
      server.BeginRun(ViewOf(number, args, argumentWords, current, *parameters, seed));
      int status = kExitComplete;
      try {
        status = run(current, parameters, seed, observer);
        // Skipped when the run was unwound by a restart, so the page hears of an end only for a
        // run that returned.
        server.EndRun(status == kExitComplete ? "the run completed"
                                              : "the run ended with exit status " + std::to_string(status));
      } catch (const RestartAsked&) {
      }
      std::optional<serve::Restart> restart = server.controls().AwaitRestart(InterruptionPending);
      // AwaitRestart comes back empty only on an interruption. The lines below dereference
      // `restart` and rely on this call to throw in that case.
      if (!restart) ThrowIfInterrupted();
      // The check made when it was asked for still holds: the settings
      // and the file are read again, as the new run's command does.
      ModelParameters read;
      if (std::string why; !ReadParameters(current.parameterFile, settingsAfter(*restart), &read, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return kExitBadArguments;
      }
      {
        // Built before the lock is taken: settingsAfter locks the same mutex, which is not
        // recursive, so the other order would deadlock.
        std::vector<std::string> settings = settingsAfter(*restart);
        std::lock_guard lock(currentMutex);
        current.settings = std::move(settings);
      }
      current.seed = restart->newSeed ? FreshSeed() : seed;
      seed = *current.seed;
      parameters = std::make_shared<const ModelParameters>(read);
      std::fprintf(stderr, "ecosim: run %d, asked for by the page: %s\n", number + 1,
                   Shown(ReplayCommand(current, seed, argumentWords)).c_str());
      std::fputs("Starting Ecosystem Simulation!\n", stdout);
    }
  } catch (const Interrupted&) {
    // Set before the rethrow, because the server's destructor sends this text to the pages as the
    // stack unwinds.
    server.SayFarewell("the program was interrupted");
    throw;
  }
}

}  // namespace ecosim

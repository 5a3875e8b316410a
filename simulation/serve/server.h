// The page's server: the page itself, the state of the run as it goes
// (server-sent events for the census and what changed, the packed state on
// request), and the controls. It serves on threads of its own; the run
// hands it each generation and looks at the controls between generations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "simulation/model/world.h"
#include "simulation/serve/controls.h"
#include "simulation/serve/request_checks.h"

namespace ecosim::serve {

// What the page shows of the run on the screen besides its states.
struct RunView {
  int number = 1;  // the first run of the process, then each restart
  uint64_t seed = 0;
  int64_t generations = 0;
  int64_t canvasWidth = 0;
  std::string replay;          // the command line that replays it
  std::string parametersToml;  // its parameter file, with the replay command
  std::string parameterTable;  // each parameter a line: key, value, accepted values, meaning, tab-separated
};

// Whether a restart asked for can run; false, with `*err` set, when one of
// its parameters is refused.
using RestartCheck = std::function<bool(const Restart& restart, std::string* err)>;

class ViewServer {
 public:
  // `token` is embedded in the page and asked of every control request.
  ViewServer(std::string token, RestartCheck check);
  // Tells the pages that the program ends, and stops serving.
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  // Binds the address and serves. False, with `*err` set, when it cannot.
  bool Start(const ListenAddress& address, std::string* err);
  // The page's address: "http://127.0.0.1:8080/".
  std::string Url() const;

  Controls& controls();

  void BeginRun(RunView run);
  // Each generation of the run: its row of the population log and, while a
  // page watches, its state.
  void Publish(int64_t generation, std::string_view logRow, const Ecosystem& state);
  // The run ended, as `message` says.
  void EndRun(std::string message);
  // What the pages are told when the server goes ("the program has ended").
  void SayFarewell(std::string message);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ecosim::serve

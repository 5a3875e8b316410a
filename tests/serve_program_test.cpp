// ecosim --serve end to end: a run watched and driven through the page's
// requests leaves the same census, log, GIF, plot and parameter file as the
// same run without it; SIGINT ends the program cleanly; a refused address
// or a port in use is told in one line.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "simulation/serve/http_library.h"
#include "tests/program_checks.h"
#include "tests/program_runner.h"
#include "tests/temp_folder.h"

namespace ecosim_test {
namespace {

// Standard output to a file in the folder, read while the program runs.
RunOptions OutputTo(const fs::path& folder) {
  RunOptions options;
  options.stdoutPath = (folder / "out.txt").string();
  return options;
}

// Reads the program's standard error until the page's address is printed.
std::string PageAddress(const Running& running, std::string& err) {
  // Group 1 captures the port, which the test cannot know beforehand because the program is
  // started with port 0 and takes whichever one it is given.
  const std::regex address("http://127\\.0\\.0\\.1:([0-9]+)/");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::smatch match;
  // The search covers everything read so far, so an address split over two reads is still found.
  // It runs before the clock is checked, and err is not changed after a hit, which matters because
  // match points into err.
  while (!std::regex_search(err, match, address) && std::chrono::steady_clock::now() < end) {
    struct pollfd wait = {running.err, POLLIN, 0};
    // A wait of at most 100 ms brings the loop back to its deadline even when the program prints
    // nothing.
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(running.err, buffer, sizeof buffer);
    // Zero bytes means the program has closed its standard error, so no address can follow, and
    // the caller gets an empty string.
    if (got <= 0) break;
    err.append(buffer, static_cast<size_t>(got));
  }
  return match.empty() ? "" : match[1].str();
}

// Calls done about every 20 ms and gives up after 60 seconds. The condition is tested before the
// clock, so it runs at least once, and it may do work of its own on each call, as the state
// fetches below do.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(ServeProgram, TheWatchedRunLeavesTheSameOutputsAsAnUnwatchedOne) {
  const std::vector<std::string> run = {"--seed", "11", "--plot", "--set", "species.wolf.GrowthRate=-0.02",
                                        "--no-progress", "120", "0.5", "150", "7"};
  TempFolder plain;
  const Outcome alone = RunEcosim(run, plain.path());
  ASSERT_EQ(alone.exitStatus, 0) << alone.err;

  TempFolder watched;
  std::vector<std::string> served = run;
  // The served run takes the very same arguments after --serve 0, seed included, so any difference
  // in the outputs comes from serving.
  served.insert(served.begin(), {"--serve", "0"});
  const Running running = StartEcosim(served, watched.path(), OutputTo(watched.path()));
  std::string err;
  const std::string port = PageAddress(running, err);
  ASSERT_FALSE(port.empty()) << err;

  // A page watches the run from its start, and drives it: a step while
  // paused, then as fast as it goes.
  httplib::Client client("127.0.0.1", std::stoi(port));
  const std::string page = client.Get("/")->body;
  std::smatch token;
  ASSERT_TRUE(std::regex_search(page, token, std::regex("content=\"([0-9a-f]{32})\"")));
  std::string events;
  // The event stream blocks its caller until it ends, so it gets a thread and a client of its own.
  // Returning false from the handler at the end event closes the stream. The main thread reads
  // events only after the join.
  std::thread watcher([&] {
    httplib::Client stream("127.0.0.1", std::stoi(port));
    stream.Get("/events", [&](const char* data, size_t length) {
      events.append(data, length);
      return events.find("event: end") == std::string::npos;
    });
  });
  const httplib::Headers headers = {{"X-Ecosim-Token", token[1].str()}};
  EXPECT_EQ(client.Post("/control", headers, "step", "text/plain")->status, 204);
  EXPECT_EQ(client.Post("/control", headers, "speed 0", "text/plain")->status, 204);
  EXPECT_EQ(client.Post("/control", headers, "resume", "text/plain")->status, 204);
  size_t statesFetched = 0;
  const bool completed = WaitFor([&] {
    // Fetching the state on every poll puts reads in the middle of the run, where they could
    // disturb it if they touched its results.
    if (client.Get("/state")->status == 200) ++statesFetched;
    return ReadFile(watched.path() / "out.txt").find(kCompleted) != std::string::npos;
  });
  // Joined before the assertion, because ASSERT_TRUE returns from the test on failure, and
  // destroying a thread that is still joinable terminates the process.
  watcher.join();
  ASSERT_TRUE(completed);
  EXPECT_GT(statesFetched, 0u);

  // The completed run does not end the program, which goes on serving until the signal. Its status
  // 130 is the shell's convention of 128 plus the signal number, 2 for SIGINT.
  kill(running.pid, SIGINT);
  Outcome outcome = WaitForEcosim(running);
  EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
  EXPECT_NE(events.find("event: end\ndata: the run completed"), std::string::npos) << events;
  EXPECT_EQ(ReadFile(watched.path() / "out.txt"), alone.out);
  for (const char* file : {kLog, kGif, "population_plot.svg", "parameters.toml"}) {
    EXPECT_EQ(ReadFile(watched.path() / file), ReadFile(plain.path() / file)) << file;
  }
}

// Nothing here sends a step or a resume, so the run stays at its paused start when the signal
// comes.
TEST(ServeProgram, SigintWhilePausedEndsTheProgramWithThePageTold) {
  TempFolder folder;
  const Running running =
      StartEcosim({"--serve", "0", "--seed", "3", "50", "0.5", "100", "10"}, folder.path(), OutputTo(folder.path()));
  std::string err;
  const std::string port = PageAddress(running, err);
  ASSERT_FALSE(port.empty()) << err;
  std::string events;
  std::thread watcher([&] {
    httplib::Client stream("127.0.0.1", std::stoi(port));
    stream.Get("/events", [&](const char* data, size_t length) {
      events.append(data, length);
      // The first census event shows that the page is connected and the run has begun. The marker
      // added to events makes later chunks skip this branch, so the signal is sent once.
      if (events.find("event: census") != std::string::npos && events.find("SIGINT sent") == std::string::npos) {
        events += "SIGINT sent";
        kill(running.pid, SIGINT);
      }
      // The handler never cancels, so the stream lasts until the server's side ends it and the
      // closing event can still arrive.
      return true;
    });
  });
  Outcome outcome = WaitForEcosim(running);
  watcher.join();
  EXPECT_EQ(outcome.exitStatus, 130);
  // PageAddress has already taken part of standard error out of the pipe, so the message is looked
  // for in both parts joined.
  EXPECT_NE((err + outcome.err).find("ecosim: interrupted"), std::string::npos) << outcome.err;
  EXPECT_NE(events.find("event: closed\ndata: the program was interrupted"), std::string::npos) << events;
  // Interrupted before it ended, the run leaves no output.
  EXPECT_FALSE(fs::exists(folder.path() / kLog));
  EXPECT_FALSE(fs::exists(folder.path() / kGif));
}

TEST(ServeProgram, RefusesAnAddressItCannotServe) {
  // A port taken by another listener.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in address is still zero, so the system picks a free one, and getsockname below reads
  // back which.
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof address;
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string busy = std::to_string(ntohs(address.sin_port));

  struct Case {
    std::string value;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"localhost:80", 2, "ecosim: invalid --serve \"localhost:80\": an address is numeric"},
      {"70000", 2, "ecosim: invalid --serve \"70000\": a port is an integer from 0 to 65535"},
      {busy, 1, "ecosim: --serve: cannot listen on 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const Outcome outcome = RunEcosim({"--serve", c.value, "10", "0.5", "100", "10"}, folder.path());
    EXPECT_EQ(outcome.exitStatus, c.status) << c.value;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The busy case leaves the port number out of its expected text.
    EXPECT_EQ(outcome.err.rfind(c.message, 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_FALSE(fs::exists(folder.path() / kLog)) << c.value;
  }
  // The listener stays open until every case has run, because the last one needs its port taken.
  close(taken);
}

}  // namespace
}  // namespace ecosim_test

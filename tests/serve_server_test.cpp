// The page's server in this process, on the loopback address: what it
// serves, what it refuses (other names, other origins, a missing token,
// malformed and oversized requests, senders over their rate), the packed
// state the page draws, and the controls the run waits on.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "simulation/serve/http_library.h"
#include "simulation/serve/server.h"
#include "simulation/serve/view_state.h"
#include "tests/model_fixtures.h"

namespace ecosim::serve {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Gives each test a running server of its own, with the port read back from its URL. Requests go
// through a real socket, either by the HTTP client or, where the bytes themselves matter, by
// RawStatus.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ListenAddress address;
    std::string why;
    ASSERT_TRUE(server_.Start(address, &why)) << why;
    // std::stoi stops at the first character that is not a digit, so a slash after the port does
    // no harm.
    port_ = std::stoi(server_.Url().substr(server_.Url().rfind(':') + 1));
  }

  httplib::Client Client() const { return httplib::Client("127.0.0.1", port_); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The status of a raw request sent as it is, read from the status line.
  std::string RawStatus(const std::string& request) const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // string. EXPECT records the failure and carries on.
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char answer[64] = {};
    const ssize_t got = read(fd, answer, sizeof answer - 1);
    close(fd);
    const std::string line(answer, got > 0 ? static_cast<size_t>(got) : 0);
    // In "HTTP/1.1 403" the code takes characters 9 to 11, hence the minimum of 12. A shorter
    // answer is returned whole, so a failed comparison shows what came back.
    return line.size() >= 12 ? line.substr(9, 3) : line;
  }

  // Atomic because the callback can run on a server thread while the test reads the count.
  // Declared before server_, it is built first and destroyed after it.
  std::atomic<int> restarts_{0};
  // Stands in for the program's own check of a restart: a first setting of "bad=1" is refused with
  // a message, and anything else is counted and accepted.
  ViewServer server_{kToken, [this](const Restart& restart, std::string* err) {
                       if (!restart.settings.empty() && restart.settings[0] == "bad=1") {
                         *err = "ecosim: unknown parameter";
                         return false;
                       }
                       ++restarts_;
                       return true;
                     }};
  int port_ = 0;
};

TEST_F(ServerTest, ServesThePageWithItsTokenAndNoOtherFile) {
  httplib::Client client = Client();
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(kToken), std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  for (const char* path : {"/page.js", "/looks", "/run", "/parameters", "/parameters.toml"}) {
    auto response = client.Get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
  }
  EXPECT_EQ(client.Get("/state")->status, 204);  // no run yet
  // The script is served as /page.js but not under its path in the source tree, so the routes are
  // fixed names and not a view of the disk.
  for (const char* path : {"/etc/passwd", "/../../etc/passwd", "/page.html", "/simulation/serve/page.js"}) {
    EXPECT_EQ(client.Get(path)->status, 404) << path;
  }
}

// The body is the same valid command in each case, so the headers alone decide. The token is
// required, while an Origin may be absent but must match the server's host and port if it is sent.
TEST_F(ServerTest, TakesControlsFromItsOwnPageOnly) {
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"the page", {{"X-Ecosim-Token", kToken}, {"Origin", "http://" + Host()}}, 204},
      {"a client without an origin", {{"X-Ecosim-Token", kToken}}, 204},
      {"no token", {{"Origin", "http://" + Host()}}, 403},
      {"a wrong token", {{"X-Ecosim-Token", "00"}, {"Origin", "http://" + Host()}}, 403},
      {"another origin", {{"X-Ecosim-Token", kToken}, {"Origin", "http://evil.example"}}, 403},
      {"another port", {{"X-Ecosim-Token", kToken}, {"Origin", "http://127.0.0.1:1"}}, 403},
  };
  httplib::Client client = Client();
  for (const Case& c : cases) {
    auto response = client.Post("/control", c.headers, "resume", "text/plain");
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
  }
}

TEST_F(ServerTest, AnswersOnlyToItsOwnName) {
  // A foreign name, the same name with the right port, the right address with a wrong port, and an
  // empty name. They are sent raw so that the Host line goes out exactly as written.
  for (const std::string& host : {std::string("evil.example"), "evil.example:" + std::to_string(port_),
                                  std::string("127.0.0.1:1"), std::string("")}) {
    const std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(RawStatus(request), "403") << host;
  }
  EXPECT_EQ(RawStatus("GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n"),
            "200");
}

TEST_F(ServerTest, AnswersMalformedRequestsWithAnError) {
  const std::string host = "Host: " + Host() + "\r\n";
  EXPECT_EQ(RawStatus("GARBAGE\r\n\r\n"), "400");
  EXPECT_EQ(RawStatus("GET / HTTP/9.9\r\n" + host + "\r\n"), "400");
  EXPECT_EQ(RawStatus("GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + host + "\r\n"), "414");
  // The header announces a million bytes but none follow, so the refusal has to come from the
  // announced length, without waiting for the body.
  EXPECT_EQ(RawStatus("POST /control HTTP/1.1\r\n" + host + "X-Ecosim-Token: " + kToken +
                      "\r\nContent-Length: 1000000\r\n\r\n"),
            "413");

  httplib::Client client = Client();
  const httplib::Headers headers = {{"X-Ecosim-Token", kToken}};
  // Commands must match exactly: even a newline after "resume" is refused, and a speed must be a
  // whole number, not negative and not too large.
  for (const char* body : {"", "jump", "speed", "speed -1", "speed 2.5", "speed nan", "speed 1000001", "resume\n"}) {
    EXPECT_EQ(client.Post("/control", headers, body, "text/plain")->status, 400) << body;
  }
  // A restart starts with "seed keep" or "seed new", followed by lines of name=value. The last
  // body is well formed, and it is the callback that turns it down, which also gives 400.
  for (const char* body : {"", "seed", "seed maybe\n", "seed keep\nno-equals-sign", "seed new\nbad=1"}) {
    EXPECT_EQ(client.Post("/restart", headers, body, "text/plain")->status, 400) << body;
  }
  EXPECT_EQ(restarts_, 0);
  EXPECT_EQ(client.Post("/restart", headers, "seed keep\nspecies.wolf.GrowthRate=1\n", "text/plain")->status, 202);
  EXPECT_EQ(restarts_, 1);
}

TEST_F(ServerTest, StreamsTheRunsCensusAndTellsWhenItEnds) {
  RunView view;
  view.number = 3;
  view.generations = 1;
  server_.BeginRun(view);
  Ecosystem state;
  state.width = 100;
  // Everything is published before any client connects, so the stream below has to replay what the
  // server kept. Both census lines then arrive as two data lines of a single event.
  server_.Publish(0, "0,1,2,3,4,5,6.00\n", state);
  server_.Publish(1, "1,1,2,3,4,5,7.00\n", state);
  server_.EndRun("the run completed");
  std::string events;
  httplib::Client client = Client();
  client.Get("/events", [&](const char* data, size_t length) {
    events.append(data, length);
    return events.find("event: end") == std::string::npos;
  });
  EXPECT_NE(events.find("event: run\ndata: 3\n\n"), std::string::npos) << events;
  EXPECT_NE(events.find("event: census\ndata: 0,1,2,3,4,5,6.00\ndata: 1,1,2,3,4,5,7.00\n\n"), std::string::npos)
      << events;
  EXPECT_NE(events.find("event: end\ndata: the run completed\n\n"), std::string::npos) << events;
  // Its last generation is kept for a page that comes later.
  auto packed = client.Get("/state");
  ASSERT_EQ(packed->status, 200);
  EXPECT_EQ(packed->body, PackViewState(1, state));
}

TEST(ListenAddress, ReadsAPortAndANumericAddress) {
  struct Case {
    const char* text;
    bool accepted;
    const char* hostPort;
  };
  const Case cases[] = {
      {"8080", true, "127.0.0.1:8080"},   {"0", true, "127.0.0.1:0"},
      {"0.0.0.0:80", true, "0.0.0.0:80"}, {"[::1]:9000", true, "[::1]:9000"},
      {"65536", false, ""},               {"-1", false, ""},
      {"", false, ""},                    {"localhost:80", false, ""},
      {"1.2.3:80", false, ""},            {"::1:80", false, ""},
      {"127.0.0.1:", false, ""},          {"80x", false, ""},
  };
  for (const Case& c : cases) {
    ListenAddress address;
    std::string why;
    EXPECT_EQ(ParseListenAddress(c.text, &address, &why), c.accepted) << c.text;
    // A refused address has no host and port to show, so an empty string is compared with the
    // table's empty string.
    EXPECT_EQ(c.accepted ? address.HostPort() : std::string(), c.hostPort) << c.text;
    // The reason must be filled in exactly when the text is refused.
    EXPECT_EQ(why.empty(), c.accepted) << c.text;
  }
}

TEST(RateLimit, LetsABurstThroughThenTheRate) {
  // Ten a second with a burst of three. After the burst, 50 ms earns back half a request, which is
  // refused. At 150 ms one and a half have been earned, so one passes and the next is refused.
  // Times are passed in, so the test never sleeps.
  RateLimit limit(10, 3);
  const auto start = RateLimit::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.Allow("a", start));
  EXPECT_FALSE(limit.Allow("a", start));
  EXPECT_TRUE(limit.Allow("b", start));  // each sender has its own
  EXPECT_FALSE(limit.Allow("a", start + std::chrono::milliseconds(50)));
  EXPECT_TRUE(limit.Allow("a", start + std::chrono::milliseconds(150)));
  EXPECT_FALSE(limit.Allow("a", start + std::chrono::milliseconds(150)));
}

TEST(ViewState, PacksTheWorldAsThePageReadsIt) {
  Ecosystem state;
  state.width = 500;
  state.weather = Weather::Rainy;
  state.Lake.Position = {250, 240};
  state.Lake.Radius = 60;
  state.Plants = {{{10, 20}, 5.5}};
  const SpeciesRegistry& species = testing::DefaultSpeciesRegistry();
  state.Families.resize(2);
  state.Families[0].Size = 77;
  state.Families[0].Position = {1.5, 2.5};
  state.Families[0].species = &species[static_cast<size_t>(SpeciesId::Wolf)];
  state.Families[1].Size = 3;
  state.Families[1].Position = {400, 300};
  state.Families[1].species = &species[static_cast<size_t>(SpeciesId::Human)];

  const std::string packed = PackViewState(42, state);
  // After a header of 56 bytes, a plant takes three floats (12 bytes) and a family three floats
  // and a look byte (13). With one plant and two families that is 56 + 12 + 26 = 94 bytes.
  ASSERT_EQ(packed.size(), kViewHeaderBytes + 12 + 2 * 13);
  // The second argument only sets the type to read. Copying the bytes out avoids reading through a
  // pointer that may not be aligned for that type.
  auto at = [&](size_t offset, auto value) {
    std::memcpy(&value, packed.data() + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(packed.substr(0, 4), "ECV1");
  EXPECT_EQ(at(4, uint32_t{}), 2u);
  EXPECT_EQ(at(8, uint32_t{}), 1u);
  EXPECT_EQ(at(12, uint8_t{}), static_cast<uint8_t>(Weather::Rainy));
  EXPECT_EQ(at(16, int64_t{}), 42);
  EXPECT_EQ(at(24, double{}), 500);
  EXPECT_EQ(at(40, double{}), 240);
  EXPECT_EQ(at(48, double{}), 60);
  EXPECT_EQ(at(56 + 8, float{}), 5.5f);
  EXPECT_EQ(at(68, float{}), 1.5f);
  EXPECT_EQ(at(68 + 8, float{}), 77.0f);
  // The second family's x follows the first family's three floats, at 68 + 12 = 80. The looks come
  // after the floats of all families, at 68 + 24 = 92, which keeps every float at a multiple of
  // four.
  EXPECT_EQ(at(68 + 12, float{}), 400.0f);
  EXPECT_EQ(at(92, uint8_t{}), 3);  // the wolf's look
  EXPECT_EQ(at(93, uint8_t{}), 4);  // the human's
}

TEST(Controls, HoldTheRunWhilePausedAndLetAStepThrough) {
  Controls controls;
  // The wait is never told to stop by its caller, so in the thread below only the restart can make
  // AwaitTurn return false.
  const auto never = [] { return false; };
  std::atomic<int> turns{0};
  std::thread run([&] {
    while (controls.AwaitTurn(never)) ++turns;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(turns, 0);  // a run starts paused
  controls.Apply({Command::Kind::Step});
  while (turns < 1) std::this_thread::yield();
  // Time enough for a second turn to slip through if the step had left the run going.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(turns, 1);
  // Speed 0 sets no pace, so a thousand turns pass quickly once the run resumes.
  controls.Apply({Command::Kind::Speed, 0});
  controls.Apply({Command::Kind::Resume});
  while (turns < 1000) std::this_thread::yield();
  controls.RequestRestart({true, {"species.wolf.GrowthRate=1"}});
  run.join();  // a restart ends the wait at once
  // The request that ended the run's wait is still held, and is handed over here with its seed
  // choice and settings.
  const std::optional<Restart> restart = controls.AwaitRestart(never);
  ASSERT_TRUE(restart);
  EXPECT_TRUE(restart->newSeed);
  EXPECT_EQ(restart->settings, std::vector<std::string>{"species.wolf.GrowthRate=1"});
  // The first call took the request, so with a caller that wants to stop this one returns nothing
  // and does not block.
  EXPECT_FALSE(controls.AwaitRestart([] { return true; }));
}

TEST(Controls, KeepThePaceAskedFor) {
  Controls controls;
  controls.Apply({Command::Kind::Speed, 50});
  controls.Apply({Command::Kind::Resume});
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 11; ++i) controls.AwaitTurn([] { return false; });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ten intervals of 20 ms make 0.2 s, and the bound leaves 10 ms of slack. There is no upper
  // bound, since a busy machine may take longer.
  EXPECT_GE(seconds, 0.19);  // ten intervals of 1/50 s after the first turn
}

}  // namespace
}  // namespace ecosim::serve

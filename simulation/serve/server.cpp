/*
 * Shows a run to pages over HTTP and takes their controls. The run's side calls BeginRun, Publish
 * and EndRun, which store the view, log rows, packed state and end under one mutex and wake the
 * event streams; the server's threads answer requests from that store. A stream remembers in a
 * cursor what it has sent, so NewEvents can bring a page up to date whenever it joins. Controls
 * and restarts are handed to the Controls object, which has its own mutex. The destructor lets the
 * streams say goodbye before it stops the listener.
 */
#include "simulation/serve/server.h"

#include <sys/socket.h>
#include <netdb.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "simulation/frames/frames.h"
#include "simulation/frames/glyphs.h"
#include "simulation/model/weather.h"
#include "simulation/serve/http_library.h"
#include "simulation/serve/page.h"
#include "simulation/serve/view_state.h"

namespace ecosim::serve {
namespace {

// Below the server's threads (http_library.h), which the streams hold.
constexpr size_t kMostStreams = 8;
constexpr size_t kMostBodyBytes = 64 * 1024;
// A page asks for some 60 states a second; several tabs share the sender's
// address.
constexpr double kRequestsPerSecond = 400;
// Two seconds' worth at the rate above; a new sender starts with all of it.
constexpr double kRequestBurst = 800;
// An event stream with nothing to say still writes this often, so that a
// page that went away is noticed.
constexpr auto kKeepAlive = std::chrono::seconds(2);
// How long the pages are given to hear that the program ends.
constexpr auto kFarewell = std::chrono::milliseconds(500);

// The colours the frames draw with, for the page to draw with the same.
std::string LooksText() {
  auto rgb = [](canvas::Color color) {
    return std::to_string(color.R) + " " + std::to_string(color.G) + " " + std::to_string(color.B);
  };
  std::string text;
  // Relies on Look::Unknown being the highest value and on the values running from 0 without gaps.
  for (int look = 0; look <= static_cast<int>(Look::Unknown); ++look) {
    text += "family " + std::to_string(look) + " " + rgb(ColorOf(static_cast<Look>(look))) + "\n";
  }
  for (size_t weather = 0; weather < WeatherNames.size(); ++weather) {
    const std::string_view name = weather == 0 ? WeatherNames[1] : WeatherNames[weather];  // None is shown as Dry
    text += "weather " + std::to_string(weather) + " " + rgb(WeatherColor(static_cast<Weather>(weather))) + " " +
            std::string(name) + "\n";
  }
  return text + "lake " + rgb(LakeColor()) + "\n";
}

// An event of the stream: each line of `data` a data line.
std::string Event(std::string_view name, std::string_view data) {
  std::string event = "event: " + std::string(name) + "\n";
  // "a\nb" becomes "data: a" and "data: b", and empty data still gives one data line. The blank
  // line added at the end is what completes the event for the browser.
  for (size_t at = 0;;) {
    const size_t end = data.find('\n', at);
    event += "data: " + std::string(data.substr(at, end == std::string_view::npos ? end : end - at)) + "\n";
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return event + "\n";
}

}  // namespace

struct ViewServer::Impl {
  std::string token;
  RestartCheck check;
  ListenAddress address;
  httplib::Server http;
  std::thread listener;
  Controls controls;
  RateLimit rate{kRequestsPerSecond, kRequestBurst};
  std::string page;  // with the token in it
  const std::string looks = LooksText();

  std::mutex mutex;
  std::condition_variable changed;
  RunView run;
  std::vector<std::string> rows;  // the log rows of the run so far
  // The string is not changed once stored: a newer state replaces the pointer, so a reader that
  // took the old one can go on sending it without the lock.
  std::shared_ptr<const std::string> state;
  std::string ended;        // why the run ended, once it has
  uint64_t endVersion = 0;  // counts the ends told
  bool closing = false;
  std::string farewell = "the program has ended";
  size_t streams = 0;
  // Goes up and down with `streams`, but is atomic so that Publish can read it without the lock.
  std::atomic<size_t> watching{0};

  // What one page's event stream has been told so far.
  struct Cursor {
    // Runs are numbered from 1, so a new stream differs from the current run and is told its
    // number first.
    int run = 0;
    size_t rows = 0;
    // A value the version does not start from, so that a new stream is told the controls' state
    // even if nothing has changed yet.
    uint64_t controls = UINT64_MAX;
    uint64_t end = 0;
    bool closed = false;
  };

  void Route();
  bool Screen(const httplib::Request& request, httplib::Response& response);
  void Control(const httplib::Request& request, httplib::Response& response);
  void RestartRun(const httplib::Request& request, httplib::Response& response);
  void Stream(httplib::Response& response);
  // The events a stream has not yet sent, under the lock; empty when none.
  std::string NewEvents(Cursor& cursor);
};

void ViewServer::Impl::Route() {
  using httplib::Request;
  using httplib::Response;
  http.set_payload_max_length(kMostBodyBytes);
  // Runs before any route is looked up. Handled ends the request with the response that Screen
  // filled in.
  http.set_pre_routing_handler([this](const Request& request, Response& response) {
    return Screen(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                     : httplib::Server::HandlerResponse::Handled;
  });
  http.set_post_routing_handler([](const Request&, Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'");
  });
  http.set_error_handler([](const Request&, Response& response) {
    // Fills in a body for errors that have none, such as an unknown path, and keeps the reasons
    // the handlers wrote.
    if (response.body.empty()) response.set_content(std::to_string(response.status) + "\n", "text/plain");
  });
  http.Get("/", [this](const Request&, Response& response) { response.set_content(page, "text/html; charset=utf-8"); });
  http.Get("/page.js", [](const Request&, Response& response) {
    response.set_content(std::string(PageScript()), "text/javascript; charset=utf-8");
  });
  http.Get("/looks", [this](const Request&, Response& response) { response.set_content(looks, "text/plain"); });
  http.Get("/run", [this](const Request&, Response& response) {
    std::lock_guard lock(mutex);
    response.set_content("number\t" + std::to_string(run.number) + "\nseed\t" + std::to_string(run.seed) +
                             "\ngenerations\t" + std::to_string(run.generations) + "\ncanvas\t" +
                             std::to_string(run.canvasWidth) + "\nreplay\t" + run.replay,
                         "text/plain; charset=utf-8");
  });
  http.Get("/parameters", [this](const Request&, Response& response) {
    std::lock_guard lock(mutex);
    response.set_content(run.parameterTable, "text/plain; charset=utf-8");
  });
  http.Get("/parameters.toml", [this](const Request&, Response& response) {
    std::lock_guard lock(mutex);
    response.set_header("Content-Disposition", "attachment; filename=\"parameters.toml\"");
    response.set_content(run.parametersToml, "application/toml; charset=utf-8");
  });
  http.Get("/state", [this](const Request&, Response& response) {
    std::shared_ptr<const std::string> packed;
    {
      // Just the pointer is copied under the lock. The state itself is copied into the response
      // after it, so that a large one does not hold up Publish.
      std::lock_guard lock(mutex);
      packed = state;
    }
    // BeginRun drops the last run's state, so there is none until Publish has packed one of the
    // new run.
    if (!packed) {
      response.status = 204;
      return;
    }
    response.set_content(*packed, "application/octet-stream");
  });
  http.Get("/events", [this](const Request&, Response& response) { Stream(response); });
  http.Post("/control", [this](const Request& request, Response& response) { Control(request, response); });
  http.Post("/restart", [this](const Request& request, Response& response) { RestartRun(request, response); });
}

// Refuses, with the response set, a request sent by another name than the
// server's, over its sender's rate, or a control from another origin.
bool ViewServer::Impl::Screen(const httplib::Request& request, httplib::Response& response) {
  auto refuse = [&response](int status, const char* why) {
    response.status = status;
    response.set_content(std::string(why) + "\n", "text/plain");
    return false;
  };
  // The rate comes first, so that requests refused by the checks below use up their sender's
  // tokens too.
  if (!rate.Allow(request.remote_addr, RateLimit::Clock::now())) return refuse(429, "too many requests");
  const std::string host = request.get_header_value("Host");
  if (!HostAccepted(host, address)) return refuse(403, "this server answers to its own address only");
  // The routes that act on the run are the POST ones; the GET routes just read and need no token.
  if (request.method == "POST" &&
      !ControlAccepted(request.get_header_value("Origin"), host, request.get_header_value("X-Ecosim-Token"), token)) {
    return refuse(403, "controls are taken from the page of this server only");
  }
  return true;
}

void ViewServer::Impl::Control(const httplib::Request& request, httplib::Response& response) {
  Command command;
  if (std::string why; !ParseCommand(request.body, &command, &why)) {
    response.status = 400;
    response.set_content(why + "\n", "text/plain");
    return;
  }
  controls.Apply(command);
  // The streams wait on this condition, not on the one inside Controls. Without the call, the page
  // would hear of its control up to two seconds late.
  changed.notify_all();
  response.status = 204;
}

void ViewServer::Impl::RestartRun(const httplib::Request& request, httplib::Response& response) {
  Restart restart;
  std::string why;
  // `why` comes from whichever of the two failed. The check runs here, on the server's thread, so
  // a bad setting is answered at once and the current run goes on.
  if (!ParseRestart(request.body, &restart, &why) || !check(restart, &why)) {
    response.status = 400;
    response.set_content(why + "\n", "text/plain; charset=utf-8");
    return;
  }
  controls.RequestRestart(std::move(restart));
  changed.notify_all();
  // Accepted rather than done: the run's thread takes the request up at its next turn.
  response.status = 202;
}

std::string ViewServer::Impl::NewEvents(Cursor& cursor) {
  std::string events;
  if (cursor.run != run.number) {
    // The row count must go back to 0 with the new run, or its first rows would be taken for sent.
    // What was told of the controls and ends still stands.
    cursor = {run.number, 0, cursor.controls, cursor.end, cursor.closed};
    events += Event("run", std::to_string(run.number));
  }
  if (cursor.rows < rows.size()) {
    std::string batch;
    // A page that joins after 500 generations gets all the rows so far in one event, and later
    // ones as they come.
    for (; cursor.rows < rows.size(); ++cursor.rows) batch += rows[cursor.rows];
    // Rows must end in a newline, as this removes the last character unseen. Left in, the newline
    // would make Event add an empty data line.
    batch.pop_back();  // the last row's newline
    events += Event("census", batch);
  }
  // The version is read before the description. A change between the two calls is then described
  // now and told once more next time; in the other order it could be missed.
  if (const uint64_t version = controls.Version(); version != cursor.controls) {
    cursor.controls = version;
    events += Event("control", controls.Describe());
  }
  if (cursor.end != endVersion) {
    cursor.end = endVersion;
    events += Event("end", ended);
  }
  if (closing && !cursor.closed) {
    cursor.closed = true;
    events += Event("closed", farewell);
  }
  return events;
}

void ViewServer::Impl::Stream(httplib::Response& response) {
  {
    std::lock_guard lock(mutex);
    // Checked and counted under one lock, so that two requests cannot both take the last place.
    // Once closing is set no stream may join, and the destructor's wait for zero can come to an
    // end.
    if (streams >= kMostStreams || closing) {
      response.status = 503;
      response.set_content("too many pages watch this run\n", "text/plain");
      return;
    }
    ++streams;
    ++watching;
  }
  // Shared, because the library keeps the provider and calls it again and again after this
  // function has returned.
  auto cursor = std::make_shared<Cursor>();
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, cursor](size_t, httplib::DataSink& sink) {
        std::string events;
        bool last = false;
        {
          std::unique_lock lock(mutex);
          // The condition does the work: it runs on entry and at each wake, moves the cursor on
          // and leaves the new events in `events`. If the time runs out first, `events` is empty.
          changed.wait_for(lock, kKeepAlive, [&] { return !(events = NewEvents(*cursor)).empty(); });
          last = cursor->closed;
        }
        // A line that starts with a colon is a comment in an event stream, which the browser
        // skips. Its purpose is the write below, which fails once the page is gone.
        if (events.empty()) events = ": still here\n\n";
        // Written after the lock is released, so that a slow page holds up neither the run nor the
        // other streams.
        if (!sink.write(events.data(), events.size())) return false;
        if (last) sink.done();
        return true;
      },
      [this](bool) {
        std::lock_guard lock(mutex);
        --streams;
        --watching;
        // Wakes the destructor, which may be waiting for the last stream to go.
        changed.notify_all();
      });
}

ViewServer::ViewServer(std::string token, RestartCheck check) : impl_(std::make_unique<Impl>()) {
  impl_->token = std::move(token);
  impl_->check = std::move(check);
  impl_->page = std::string(PageHtml());
  const std::string mark = "{{token}}";
  // The page must contain the mark: without it find gives npos and replace throws. The first
  // occurrence alone is replaced.
  impl_->page.replace(impl_->page.find(mark), mark.size(), impl_->token);
  impl_->Route();
}

ViewServer::~ViewServer() {
  Impl& impl = *impl_;
  // Start was not called or could not bind, so there is no thread to end.
  if (!impl.listener.joinable()) return;
  {
    std::unique_lock lock(impl.mutex);
    impl.closing = true;
    impl.changed.notify_all();
    // The wait releases the mutex, which the streams need to read `closing`, send the farewell and
    // count themselves out. After half a second the server stops regardless.
    impl.changed.wait_for(lock, kFarewell, [&] { return impl.streams == 0; });
  }
  // Makes listen_after_bind return, without which the join would not end.
  impl.http.stop();
  impl.listener.join();
}

bool ViewServer::Start(const ListenAddress& address, std::string* err) {
  Impl& impl = *impl_;
  impl.address = address;
  impl.http.set_address_family(address.ipv6 ? AF_INET6 : AF_INET);
  // Numeric addresses only: no name service is asked.
  const int flags = AI_NUMERICHOST | AI_NUMERICSERV;
  // For port 0 the system picks one, and it is stored in impl.address: Url must show it and
  // HostAccepted must compare with it. All this is settled before the listener thread starts, so
  // Screen reads the address without a lock.
  const bool bound = address.port == 0 ? (impl.address.port = impl.http.bind_to_any_port(address.host, flags)) > 0
                                       : impl.http.bind_to_port(address.host, address.port, flags);
  if (!bound) {
    *err = "cannot listen on " + address.HostPort() + ": " + std::strerror(errno);
    return false;
  }
  impl.listener = std::thread([&impl] { impl.http.listen_after_bind(); });
  return true;
}

std::string ViewServer::Url() const { return "http://" + impl_->address.HostPort() + "/"; }

Controls& ViewServer::controls() { return impl_->controls; }

void ViewServer::BeginRun(RunView run) {
  {
    // View, rows and state change under one lock, so that no request sees the new run's number
    // with the old run's rows.
    std::lock_guard lock(impl_->mutex);
    impl_->run = std::move(run);
    impl_->rows.clear();
    impl_->state.reset();
  }
  impl_->changed.notify_all();
}

void ViewServer::Publish(int64_t generation, std::string_view logRow, const Ecosystem& state) {
  std::shared_ptr<const std::string> packed;
  // Packed while a page watches, and whenever the run stops at it (paused,
  // or its last generation), for the page that comes later.
  const bool kept = impl_->watching > 0 || impl_->controls.Paused() || generation == impl_->run.generations;
  // Packing happens before the lock is taken, so requests are not held up by it. When it is
  // skipped, the state stored earlier stays.
  if (kept) packed = std::make_shared<const std::string>(PackViewState(generation, state));
  {
    std::lock_guard lock(impl_->mutex);
    impl_->rows.emplace_back(logRow);
    if (packed) impl_->state = std::move(packed);
  }
  impl_->changed.notify_all();
}

void ViewServer::EndRun(std::string message) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->ended = std::move(message);
    // Counted rather than compared by text, as two runs may end with the same message.
    ++impl_->endVersion;
  }
  impl_->changed.notify_all();
}

void ViewServer::SayFarewell(std::string message) {
  // Nobody is woken here: the text is sent when the destructor sets `closing`, so it has to be set
  // before that.
  std::lock_guard lock(impl_->mutex);
  impl_->farewell = std::move(message);
}

}  // namespace ecosim::serve

// End-to-end tests of the files a run leaves: each whole or not there at
// all, never a mix of two runs, never lost to an interruption, a full disk,
// a limit on file size, a failed rename or a folder without room for a
// temporary file, and a failure of one output costing none of the others;
// FIFOs written for their readers. Every run is seeded, so that its files can be
// compared byte for byte with those of the same run left alone.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "fuzz/strict_gif_reader.h"
#include "tests/program_checks.h"

namespace ecosim_test {
namespace {

const std::string kPreviousLog = "the log of an earlier run\n";
const std::string kPreviousGif = "the animation of an earlier run\n";

void PutPreviousOutputs(const TempFolder& folder) {
  std::ofstream(folder.path() / kLog, std::ios::binary) << kPreviousLog;
  std::ofstream(folder.path() / kGif, std::ios::binary) << kPreviousGif;
}

void ExpectOnlyThePreviousOutputs(const TempFolder& folder) {
  EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif}));
  EXPECT_EQ(ReadFile(folder.path() / kLog), kPreviousLog);
  EXPECT_EQ(ReadFile(folder.path() / kGif), kPreviousGif);
}

// The frames giflib decodes to the end, or -1 when it finds the file broken.
int64_t GiflibFrames(const fs::path& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return -1;
  int64_t frames = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
  DGifCloseFile(gif, &error);
  return frames;
}

// The same by the strict reader, which also holds every byte of the layout
// to what the writer promises.
int64_t StrictFrames(const fs::path& path) {
  std::string bytes = ReadFile(path);
  fuzz::StrictGif gif = fuzz::ReadStrictGif(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return gif.error.empty() ? static_cast<int64_t>(gif.frames.size()) : -1;
}

// Polls every millisecond, for at most a minute, until `ready` holds.
template <typename Condition>
bool WaitUntil(Condition ready) {
  for (int i = 0; i < 60000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Whether a temporary file for `finalName` is in the folder, and holds at
// least `bytes` bytes: the GIF's is created before the run and grows as
// frames are coded.
bool HasTemporaryFile(const TempFolder& folder, const std::string& finalName, uintmax_t bytes = 0) {
  for (const std::string& name : folder.Files()) {
    if (name.size() <= finalName.size() || name.rfind(finalName + ".", 0) != 0) continue;
    std::error_code gone;  // moved into place meanwhile
    const uintmax_t size = fs::file_size(folder.path() / name, gone);
    if (!gone && size >= bytes) return true;
  }
  return false;
}

// Whether the program has installed its handler for SIGINT, read from the
// mask of caught signals in /proc/<pid>/status.
bool CatchesInterruptions(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  }
  return false;
}

// The lines of a complete run's standard output with its three closing
// lines replaced by `closing`.
std::vector<std::string> WithClosing(const Outcome& complete, const std::vector<std::string>& closing) {
  std::vector<std::string> lines = Lines(complete.out);
  lines.resize(lines.size() - 3);
  lines.insert(lines.end(), closing.begin(), closing.end());
  return lines;
}

TEST(Outputs, TwoRunsAtOnceInOneFolderEachLeaveWholeFiles) {
  const std::vector<std::string> runs[2] = {{"--seed", "11", "200", "0.1", "200", "2"},
                                            {"--seed", "12", "200", "0.1", "200", "2"}};
  std::string logs[2];
  std::string gifs[2];
  for (int i = 0; i < 2; ++i) {
    TempFolder alone;
    ASSERT_EQ(RunEcosim(runs[i], alone.path()).exitStatus, 0);
    logs[i] = ReadFile(alone.path() / kLog);
    gifs[i] = ReadFile(alone.path() / kGif);
  }
  ASSERT_NE(gifs[0], gifs[1]);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempFolder shared;
    Running first = StartEcosim(runs[0], shared.path());
    Running second = StartEcosim(runs[1], shared.path());
    for (const Outcome& outcome : {WaitForEcosim(first), WaitForEcosim(second)}) {
      EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    }
    EXPECT_EQ(shared.Files(), (std::set<std::string>{kLog, kGif}));
    const std::string log = ReadFile(shared.path() / kLog);
    const std::string gif = ReadFile(shared.path() / kGif);
    EXPECT_TRUE(log == logs[0] || log == logs[1]);
    EXPECT_TRUE(gif == gifs[0] || gif == gifs[1]);
    EXPECT_EQ(GiflibFrames(shared.path() / kGif), 101);
    EXPECT_EQ(StrictFrames(shared.path() / kGif), 101);
  }
}

struct Interruption {
  int signal;
  bool midGif;  // else in the middle of the time steps
  int times;    // a second signal ends the program from the handler
};

TEST(Outputs, AnInterruptionLeavesThePreviousOutputsAndNoTemporaryFile) {
  const Interruption cases[] = {
      {SIGINT, false, 1}, {SIGTERM, false, 1}, {SIGHUP, false, 1}, {SIGINT, true, 1},
      {SIGTERM, true, 1}, {SIGHUP, true, 1},   {SIGINT, true, 2},
  };
  for (const Interruption& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.midGif ? " mid-GIF" : " mid-run") + " x" +
                 std::to_string(c.times));
    TempFolder folder;
    PutPreviousOutputs(folder);
    // The first run takes about a second for its 301 frames, the second
    // many seconds for its time steps.
    const std::vector<std::string> args = c.midGif ? std::vector<std::string>{"--seed", "7", "300", "0.1", "1000", "1"}
                                                   : std::vector<std::string>{"--seed", "7", "20000", "0.05", "20",
                                                                              "100000"};
    Running running = StartEcosim(args, folder.path());
    ASSERT_TRUE(WaitUntil([&] { return CatchesInterruptions(running.pid); }));
    if (c.midGif) {
      ASSERT_TRUE(WaitUntil([&] { return HasTemporaryFile(folder, kGif, 1); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int i = 0; i < c.times; ++i) kill(running.pid, c.signal);
    Outcome outcome = WaitForEcosim(running);
    EXPECT_EQ(outcome.exitStatus, 128 + c.signal) << outcome.err;
    if (c.times == 1) {
      EXPECT_EQ(outcome.err, "ecosim: interrupted\n");
    } else {
      EXPECT_EQ(outcome.err.rfind("ecosim: interrupted\n", 0), 0u) << outcome.err;
    }
    // The census printed before the signal stays printed, and nothing
    // after it.
    std::vector<std::string> out = Lines(outcome.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], kStart);
    for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].rfind("t=" + std::to_string(i - 1) + ",", 0), 0u) << out[i];
    ExpectOnlyThePreviousOutputs(folder);
  }
}

struct FailedOutput {
  const char* failing;  // the file whose writing fails
  bool fullDisk;        // a link to /dev/full, else a limit on file size
  std::vector<std::string> args;
  rlim_t fileSizeLimit;
  const char* reason;
  std::vector<std::string> closing;  // the last lines on standard output
};

TEST(Outputs, AFailedOutputIsReportedAndCostsNoOtherOutput) {
  // The first run's log is far larger than its one-frame GIF, the second
  // run's GIF far larger than its log.
  const std::vector<std::string> longLog = {"--seed", "7", "3000", "0.02", "10", "100000"};
  const std::vector<std::string> largeGif = {"--seed", "7", "300", "0.1", "400", "1"};
  const FailedOutput cases[] = {
      {kLog, true, largeGif, RLIM_INFINITY, "No space left on device", {kDrawn}},
      {kGif, true, largeGif, RLIM_INFINITY, "No space left on device", {kSaved}},
      {kLog, false, longLog, 16384, "File too large", {kDrawn}},
      {kGif, false, largeGif, 65536, "File too large", {kSaved}},
  };
  // Each run left alone, for the outputs that must not suffer.
  std::map<std::vector<std::string>, std::pair<std::unique_ptr<TempFolder>, Outcome>> alone;
  for (const auto& args : {longLog, largeGif}) {
    auto folder = std::make_unique<TempFolder>();
    Outcome complete = RunEcosim(args, folder->path());
    ASSERT_EQ(complete.exitStatus, 0);
    alone[args] = {std::move(folder), complete};
  }
  for (const FailedOutput& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + ": " + c.reason);
    const auto& [aloneFolder, complete] = alone[c.args];
    TempFolder folder;
    PutPreviousOutputs(folder);
    RunOptions options;
    if (c.fullDisk) {
      fs::remove(folder.path() / c.failing);
      fs::create_symlink("/dev/full", folder.path() / c.failing);
    } else {
      options.fileSizeLimit = c.fileSizeLimit;
    }
    Outcome outcome = RunEcosim(c.args, folder.path(), options);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, std::string("failed to write ") + c.failing + ": " + c.reason + "\n");
    EXPECT_EQ(Lines(outcome.out), WithClosing(complete, c.closing));
    EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif}));
    const char* other = std::string(c.failing) == kLog ? kGif : kLog;
    EXPECT_EQ(ReadFile(folder.path() / other), ReadFile(aloneFolder->path() / other));
    if (c.fullDisk) {
      EXPECT_TRUE(fs::is_symlink(folder.path() / c.failing));
    } else {
      EXPECT_EQ(ReadFile(folder.path() / c.failing), std::string(c.failing) == kLog ? kPreviousLog : kPreviousGif);
    }
  }
}

struct FailedRename {
  const char* taken;  // the final name that becomes a folder while the run is on
  std::vector<std::string> closing;
};

TEST(Outputs, AFailedRenameIsReportedAndLeavesNoTemporaryFile) {
  const std::vector<std::string> args = {"--seed", "7", "300", "0.1", "1000", "1"};
  TempFolder alone;
  Outcome complete = RunEcosim(args, alone.path());
  ASSERT_EQ(complete.exitStatus, 0);
  // A log that cannot be put in place is not said to be saved.
  const FailedRename cases[] = {{kLog, {kDrawn}}, {kGif, {kSaved}}};
  for (const FailedRename& c : cases) {
    SCOPED_TRACE(c.taken);
    TempFolder folder;
    Running running = StartEcosim(args, folder.path());
    // Both files are being written or finished once the GIF's is there.
    ASSERT_TRUE(WaitUntil([&] { return HasTemporaryFile(folder, kGif); }));
    fs::create_directories(folder.path() / c.taken / "inside");
    Outcome outcome = WaitForEcosim(running);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, std::string("failed to write ") + c.taken + ": Is a directory\n");
    EXPECT_EQ(Lines(outcome.out), WithClosing(complete, c.closing));
    EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif}));
    EXPECT_TRUE(fs::is_directory(folder.path() / c.taken / "inside"));
    const char* other = std::string(c.taken) == kLog ? kGif : kLog;
    EXPECT_EQ(ReadFile(folder.path() / other), ReadFile(alone.path() / other));
  }
}

fs::perms Permissions(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST(Outputs, ReplacedFilesKeepTheirPermissionsAndLinksAreFollowed) {
  const std::vector<std::string> args = {"--seed", "7", "10", "0.1", "20", "5"};
  TempFolder alone;
  ASSERT_EQ(RunEcosim(args, alone.path()).exitStatus, 0);

  // New files get 0666 less the umask, as files created in place would.
  TempFolder fresh;
  mode_t old = umask(027);
  Outcome outcome = RunEcosim(args, fresh.path());
  umask(old);
  ASSERT_EQ(outcome.exitStatus, 0);
  for (const char* file : {kLog, kGif}) EXPECT_EQ(Permissions(fresh.path() / file), fs::perms(0640)) << file;

  // Files replaced keep their own permissions.
  TempFolder replaced;
  PutPreviousOutputs(replaced);
  fs::permissions(replaced.path() / kLog, fs::perms(0604));
  fs::permissions(replaced.path() / kGif, fs::perms(0660));
  ASSERT_EQ(RunEcosim(args, replaced.path()).exitStatus, 0);
  EXPECT_EQ(Permissions(replaced.path() / kLog), fs::perms(0604));
  EXPECT_EQ(Permissions(replaced.path() / kGif), fs::perms(0660));
  EXPECT_EQ(ReadFile(replaced.path() / kLog), ReadFile(alone.path() / kLog));

  // A link to a regular file elsewhere stays a link; its target is replaced.
  TempFolder linked;
  fs::create_directory(linked.path() / "kept");
  for (const char* file : {kLog, kGif}) {
    std::ofstream(linked.path() / "kept" / file) << "earlier";
    fs::create_symlink(fs::path("kept") / file, linked.path() / file);
  }
  ASSERT_EQ(RunEcosim(args, linked.path()).exitStatus, 0);
  for (const char* file : {kLog, kGif}) {
    EXPECT_TRUE(fs::is_symlink(linked.path() / file)) << file;
    EXPECT_EQ(ReadFile(linked.path() / "kept" / file), ReadFile(alone.path() / file)) << file;
  }
  EXPECT_EQ(linked.Files(), (std::set<std::string>{kLog, kGif, "kept"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(linked.path() / "kept"), fs::directory_iterator()), 2);
}

// Writing a file in place needs its write permission; replacing it needs
// only the folder's. The file's own permission still decides.
TEST(Outputs, AnExistingLogThatMayNotBeWrittenIsRefusedNotReplaced) {
  TempFolder folder;
  PutPreviousOutputs(folder);
  fs::permissions(folder.path() / kLog, fs::perms(0444));
  fs::permissions(folder.path(), fs::perms(0777));
  RunOptions options;
  if (geteuid() == 0) options.asUser = 65534;  // root may write any file
  Outcome outcome = RunEcosim({"--seed", "7", "5", "0.5", "40", "1"}, folder.path(), options);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.err.substr(std::min<size_t>(outcome.err.size(), 20)),
            "failed to create log file: open population_log.csv: Permission denied\n");
  ExpectOnlyThePreviousOutputs(folder);
}

// The dated line of a file refused before the run.
::testing::AssertionResult RefusedAtTheStart(const std::string& err, const std::string& line) {
  static const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  if (err.size() > 20 && std::regex_match(err.substr(0, 20), stamp) && err.substr(20) == line + "\n") {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "standard error: " << err;
}

struct NoTemporaryFile {
  const char* refused;  // the file whose folder refuses new files
  const char* line;     // on standard error, after the date
};

// The previous files may be written but no file may be made beside the
// refused one: the run stops before it starts rather than write it in
// place. Root ignores a folder's write bits, so the program runs as another
// user then.
TEST(Outputs, AFolderWithoutRoomForATemporaryFileLeavesThePreviousOutputs) {
  const NoTemporaryFile cases[] = {
      {kLog, "failed to create log file: open population_log.csv: cannot make a temporary file beside it: "
             "Permission denied"},
      {kGif, "failed to create GIF file: open Animal_Sim.gif.out.gif: cannot make a temporary file beside it: "
             "Permission denied"},
  };
  RunOptions options;
  if (geteuid() == 0) options.asUser = 65534;
  for (const NoTemporaryFile& c : cases) {
    SCOPED_TRACE(c.refused);
    TempFolder folder;
    PutPreviousOutputs(folder);
    for (const char* file : {kLog, kGif}) fs::permissions(folder.path() / file, fs::perms(0666));
    if (std::string(c.refused) == kLog) {
      fs::permissions(folder.path(), fs::perms(0555));  // the whole folder, as the log is made first
    } else {
      // Only the GIF's folder refuses: its name links to a file there.
      fs::permissions(folder.path(), fs::perms(0777));
      fs::create_directory(folder.path() / "kept");
      fs::rename(folder.path() / kGif, folder.path() / "kept" / kGif);
      fs::create_symlink(fs::path("kept") / kGif, folder.path() / kGif);
      fs::permissions(folder.path() / "kept", fs::perms(0555));
    }
    Outcome outcome = RunEcosim({"--seed", "5", "300", "0.01", "200", "10"}, folder.path(), options);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, std::string(kStart) + "\n");
    EXPECT_TRUE(RefusedAtTheStart(outcome.err, c.line));
    EXPECT_EQ(ReadFile(folder.path() / kLog), kPreviousLog);
    EXPECT_EQ(ReadFile(folder.path() / kGif), kPreviousGif);  // through the link for the GIF
    if (std::string(c.refused) == kLog) {
      EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif}));
    } else {
      EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif, "kept"}));
      EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "kept"), fs::directory_iterator()), 1);
      fs::permissions(folder.path() / "kept", fs::perms(0755));  // for the folder's removal
    }
  }
}

// Waits for the program, killing it if it has not ended within `seconds`:
// a run that hangs then ends by SIGKILL, which the test reports.
Outcome WaitForEcosimWithin(const Running& running, int seconds) {
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int i = 0; i < seconds * 100 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended) kill(running.pid, SIGKILL);
  });
  Outcome outcome = WaitForEcosim(running);
  ended = true;
  watchdog.join();
  return outcome;
}

// A reader of a FIFO on a thread of its own: it takes at most `limit`
// bytes, then leaves, or with `stays` holds the FIFO open without reading
// until it is ended.
class FifoReader {
 public:
  FifoReader(const fs::path& fifo, size_t limit, bool stays = false) : fifo_(fifo) {
    thread_ = std::thread([this, limit, stays] {
      const int fd = open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
      if (fd < 0) return;
      fd_ = fd;
      char buffer[65536];
      while (!stays && received_.size() < limit) {
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - received_.size()));
        if (n <= 0) break;
        received_.append(buffer, static_cast<size_t>(n));
      }
      while (stays && !end_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      fd_ = -1;
      close(fd);
    });
  }
  ~FifoReader() { End(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // The bytes written and not yet read.
  size_t Unread() const {
    int bytes = 0;
    const int fd = fd_;
    return fd >= 0 && ioctl(fd, FIONREAD, &bytes) == 0 ? static_cast<size_t>(bytes) : 0;
  }

  // Ends the reader, first letting it past its open should no writer have
  // come, and returns what it read.
  std::string End() {
    if (!thread_.joinable()) return received_;
    end_ = true;
    const int writer = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    thread_.join();
    return received_;
  }

 private:
  fs::path fifo_;
  std::string received_;
  std::atomic<bool> end_{false};
  std::atomic<int> fd_{-1};
  std::thread thread_;
};

// Runs whose log, or GIF, holds far more than a pipe's 64 KB buffer, as
// long as the program is not held up: the log's about 200 KB, the GIF's
// several MB.
const std::vector<std::string> kLongLog = {"--seed", "7", "3000", "0.02", "10", "100000"};
const std::vector<std::string> kLargeGif = {"--seed", "7", "300", "0.1", "400", "1"};

struct FifoOutput {
  const char* fifo;  // the output that is a FIFO
  std::vector<std::string> args;
};

const FifoOutput kFifoOutputs[] = {{kLog, kLongLog}, {kGif, kLargeGif}};

// A FIFO no one reads is refused at the start; one whose reader stays gets
// the bytes a file gets; one whose reader leaves early fails its writes,
// reported as any failed write, with every other output as usual.
TEST(Outputs, AFifoIsWrittenForItsReaderAndRefusedWithoutOne) {
  for (const FifoOutput& c : kFifoOutputs) {
    SCOPED_TRACE(c.fifo);
    TempFolder alone;
    const Outcome complete = RunEcosim(c.args, alone.path());
    ASSERT_EQ(complete.exitStatus, 0);
    const char* other = std::string(c.fifo) == kLog ? kGif : kLog;
    const std::string kind = std::string(c.fifo) == kLog ? "log file" : "GIF file";

    TempFolder noReader;
    PutPreviousOutputs(noReader);
    fs::remove(noReader.path() / c.fifo);
    ASSERT_EQ(mkfifo((noReader.path() / c.fifo).c_str(), 0600), 0);
    Outcome refused = WaitForEcosimWithin(StartEcosim(c.args, noReader.path()), 30);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, std::string(kStart) + "\n");
    EXPECT_TRUE(RefusedAtTheStart(refused.err, "failed to create " + kind + ": open " + c.fifo + ": no reader on the FIFO"));
    EXPECT_EQ(noReader.Files(), (std::set<std::string>{kLog, kGif}));
    EXPECT_TRUE(fs::is_fifo(noReader.path() / c.fifo));
    EXPECT_EQ(ReadFile(noReader.path() / other), other == std::string(kLog) ? kPreviousLog : kPreviousGif);

    TempFolder staying;
    ASSERT_EQ(mkfifo((staying.path() / c.fifo).c_str(), 0600), 0);
    FifoReader whole(staying.path() / c.fifo, std::string::npos);
    Outcome written = WaitForEcosimWithin(StartEcosim(c.args, staying.path()), 120);
    EXPECT_EQ(whole.End(), ReadFile(alone.path() / c.fifo));
    EXPECT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_EQ(written.out, complete.out);
    EXPECT_EQ(ReadFile(staying.path() / other), ReadFile(alone.path() / other));

    TempFolder leaving;
    ASSERT_EQ(mkfifo((leaving.path() / c.fifo).c_str(), 0600), 0);
    FifoReader early(leaving.path() / c.fifo, 1000);
    Outcome failed = WaitForEcosimWithin(StartEcosim(c.args, leaving.path()), 120);
    EXPECT_EQ(early.End(), ReadFile(alone.path() / c.fifo).substr(0, 1000));
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.err, std::string("failed to write ") + c.fifo + ": Broken pipe\n");
    EXPECT_EQ(Lines(failed.out), WithClosing(complete, {std::string(c.fifo) == kLog ? kDrawn : kSaved}));
    EXPECT_EQ(ReadFile(leaving.path() / other), ReadFile(alone.path() / other));
    EXPECT_EQ(leaving.Files(), (std::set<std::string>{kLog, kGif}));
  }
}

// A reader that holds the FIFO open and never reads stops the run at a
// write, of the log or of the GIF, both written on the run's thread: an
// interruption still ends it at once.
TEST(Outputs, AnInterruptionEndsARunWaitingOnAFifo) {
  for (const FifoOutput& c : kFifoOutputs) {
    SCOPED_TRACE(c.fifo);
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder.path() / c.fifo).c_str(), 0600), 0);
    FifoReader stuck(folder.path() / c.fifo, 0, true);
    // The census goes where it holds nobody up, so that only the FIFO does.
    RunOptions options;
    options.stdoutPath = "/dev/null";
    Running running = StartEcosim(c.args, folder.path(), options);
    ASSERT_TRUE(WaitUntil([&] { return CatchesInterruptions(running.pid); }));
    // The FIFO's buffer of 64 KB full: the program waits to write.
    ASSERT_TRUE(WaitUntil([&] { return stuck.Unread() >= 60000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto signalled = std::chrono::steady_clock::now();
    kill(running.pid, SIGINT);
    Outcome outcome = WaitForEcosimWithin(running, 30);
    const std::chrono::duration<double> answer = std::chrono::steady_clock::now() - signalled;
    stuck.End();
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    EXPECT_EQ(outcome.err, "ecosim: interrupted\n");
    EXPECT_LT(answer.count(), 2.0);
    EXPECT_TRUE(fs::is_fifo(folder.path() / c.fifo));
    EXPECT_EQ(folder.Files(), std::set<std::string>{c.fifo});
  }
}

// A --params FIFO that no one writes to holds the run up before anything
// is made: an interruption ends it as any other, with nothing created.
TEST(Outputs, AnInterruptionEndsTheWaitForAParameterFifo) {
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder.path() / "parameters.fifo").c_str(), 0600), 0);
  Running running = StartEcosim({"--params", "parameters.fifo", "10", "0.5", "20", "1"}, folder.path());
  ASSERT_TRUE(WaitUntil([&] { return CatchesInterruptions(running.pid); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // waiting to open the FIFO
  kill(running.pid, SIGINT);
  Outcome outcome = WaitForEcosimWithin(running, 30);
  EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
  EXPECT_EQ(outcome.out, std::string(kStart) + "\n");
  EXPECT_EQ(outcome.err, "ecosim: interrupted\n");
  EXPECT_EQ(folder.Files(), std::set<std::string>{"parameters.fifo"});
}

// A run that diverges and also fails an output tells both, the failure
// first, with status 1; whatever its folder is called, every message stays
// one line and names it escaped.
TEST(Outputs, ADivergedRunWhoseOutputFailsSaysItDiverged) {
  struct Failing {
    std::string folder;
    const char* failing;  // made a folder (the GIF) or a link to /dev/full (the log)
    std::string failure;  // on standard error before the divergence, or standard output's last line
  };
  const Failing cases[] = {
      {"out", kGif, "Sorry: couldn't create the file!"},
      {"out", kLog, "failed to write out/population_log.csv: No space left on device\n"},
      {"a\nb\x1b[2J", kLog, "failed to write \"a\\x0ab\\x1b[2J/population_log.csv\": No space left on device\n"},
  };
  // The wolves pass the 64-bit range in generation 13.
  auto diverging = [](const std::string& folder) {
    return std::vector<std::string>{"--seed", "1", "--set", "species.wolf.carrying_capacity=none", "--set",
                                    "species.wolf.GrowthRate=50", "-o", folder, "30", "0.5", "20", "5"};
  };
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.failure);
    TempFolder alone;
    const Outcome diverged = RunEcosim(diverging(c.folder), alone.path());
    ASSERT_EQ(diverged.exitStatus, 3) << diverged.err;
    ASSERT_EQ(Lines(diverged.err).size(), 1u) << diverged.err;
    TempFolder folder;
    fs::create_directory(folder.path() / c.folder);
    if (c.failing == std::string(kGif)) {
      fs::create_directory(folder.path() / c.folder / kGif);
    } else {
      fs::create_symlink("/dev/full", folder.path() / c.folder / kLog);
    }
    const Outcome outcome = RunEcosim(diverging(c.folder), folder.path());
    EXPECT_EQ(outcome.exitStatus, 1);
    if (c.failing == std::string(kGif)) {
      EXPECT_EQ(Lines(outcome.out).back(), c.failure);
      EXPECT_EQ(outcome.err, diverged.err);
    } else {
      EXPECT_EQ(outcome.err, c.failure + diverged.err);
    }
  }
}

}  // namespace
}  // namespace ecosim_test

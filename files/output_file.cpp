#include "files/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>

namespace files {

namespace {

// The temporary files alive in the process, so that a signal handler can
// remove them without the owners' help. A slot is free, being filled, or
// live; only live slots are read, and a path is written before its slot
// becomes live. A file that finds no free slot is still removed by its
// owner, only not by RemoveUnfinishedOutputFiles.
enum SlotState : int { kFree, kFilling, kLive };

struct UnfinishedSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

constexpr size_t kUnfinishedSlots = 8;
UnfinishedSlot unfinished[kUnfinishedSlots];

void Remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (UnfinishedSlot& slot : unfinished) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kLive, std::memory_order_release);
    return;
  }
}

void Forget(const std::string& path) {
  for (UnfinishedSlot& slot : unfinished) {
    if (slot.state.load(std::memory_order_acquire) == kLive && path == slot.path) {
      slot.state.store(kFree, std::memory_order_release);
      return;
    }
  }
}

void RemoveTemporary(OutputFile& file) {
  ::unlink(file.temporaryPath.c_str());
  Forget(file.temporaryPath);
  file.temporaryPath.clear();
}

// The regular file that `path` names, following a link, or `path` itself
// when nothing has that name yet: what a temporary file may replace. False
// for a name that must be written through. `mode` receives the permission
// bits of an existing file, and stays empty for a new one.
bool ReplaceableTarget(const std::string& path, std::string& target, std::optional<mode_t>& mode) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    target = path;
    return errno == ENOENT;
  }
  if (S_ISLNK(info.st_mode)) {
    // A dangling link is written through: opening it creates its target.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    target = resolved;
    std::free(resolved);
  } else if (S_ISREG(info.st_mode)) {
    target = path;
  } else {
    return false;
  }
  mode = info.st_mode & 0777;
  return true;
}

// This machine's name as it stands in a temporary file's name: a process
// id means something only on the machine that gave it. A character that a
// host name should not hold, '/' above all, is written '_'.
const std::string& HostName() {
  static const std::string name = [] {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return std::string("localhost");
    std::string text = host;
    for (char& c : text) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
    }
    return text;
  }();
  return name;
}

// A name beside `target` that no other file has: "<target>.<host>.<pid>.
// <random>.tmp". The host and process id keep two runs apart and say whose
// the file is, for RemoveStaleTemporaries; the clock and a counter keep
// them apart where the same host name is given twice, and O_EXCL settles
// the rest.
std::string TemporaryName(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761u + counter++ * 40503u + attempt;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld.%06lx.tmp", static_cast<long>(::getpid()), mix & 0xFFFFFF);
  return target + "." + HostName() + suffix;
}

// The process id in `rest`, "<pid>.<6 hex digits>.tmp" as TemporaryName
// ends a name, or 0 when `rest` is not of that form.
pid_t OwnerOfTemporary(std::string_view rest) {
  constexpr std::string_view kEnd = ".tmp";
  constexpr size_t kRandomDigits = 6;
  if (!rest.ends_with(kEnd)) return 0;
  rest.remove_suffix(kEnd.size());
  if (rest.size() < kRandomDigits + 2 || rest[rest.size() - kRandomDigits - 1] != '.') return 0;
  std::string_view random = rest.substr(rest.size() - kRandomDigits);
  std::string_view pid = rest.substr(0, rest.size() - kRandomDigits - 1);
  if (random.find_first_not_of("0123456789abcdef") != std::string_view::npos) return 0;
  if (pid.empty() || pid.size() > 9 || pid.front() == '0' || pid.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Removes the temporary files for `target` that a process of this machine
// left when it was killed outright (SIGKILL, a power cut), which no handler
// could remove: the regular files named as TemporaryName names them, with
// this host's name and the id of a process that no longer runs. A file of
// a process that runs, of another machine, or of any other name is left.
void RemoveStaleTemporaries(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + "." + HostName() + ".";
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  while (const struct dirent* entry = ::readdir(entries)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const pid_t owner = OwnerOfTemporary(name.substr(prefix.size()));
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat info;
    if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      (void)::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

// Creates the temporary file for `target`. A new file gets mode 0666 less
// the umask, as the final name would; one that replaces a file gets that
// file's permission bits. Returns 0, or the system's error.
int OpenTemporary(OutputFile& file, const std::string& target, std::optional<mode_t> existingMode) {
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    std::string name = TemporaryName(target, attempt);
    // Remembered before it exists, so that no moment passes in which a
    // handler could miss it.
    Remember(name);
    file.fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd >= 0) {
      if (existingMode) (void)::fchmod(file.fd, *existingMode);  // best effort, as a copy would
      file.temporaryPath = name;
      file.finalPath = target;
      return 0;
    }
    int error = errno;
    Forget(name);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

constexpr auto kReaderGrace = std::chrono::seconds(1);
constexpr int kWaitStepMilliseconds = 100;

std::atomic<bool (*)()> giveUpWaiting{nullptr};

bool GivesUpWaiting() {
  bool (*giveUp)() = giveUpWaiting.load();
  return giveUp != nullptr && giveUp();
}

// Opens a name that is not replaced (a FIFO, a device, a dangling link)
// write-only and without blocking: opening a FIFO then fails at once while
// no one reads it, and is tried again for a moment, for a reader started
// beside the program; a later write that would block waits in
// WaitUntilWritable, where it can give up.
bool OpenWrittenThrough(OutputFile& file, const std::string& path) {
  file.finalPath = path;
  const auto deadline = std::chrono::steady_clock::now() + kReaderGrace;
  for (;;) {
    file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (file.fd >= 0) return true;
    const int error = errno;
    struct stat info;
    if (error != ENXIO || ::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
      file.error = std::strerror(error);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline || GivesUpWaiting()) {
      file.error = "no reader on the FIFO";
      file.refused = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Waits until `fd` takes more bytes, a tenth of a second at a time, unless
// the process gives up first. True when a write may be tried again.
bool WaitUntilWritable(int fd) {
  for (;;) {
    if (GivesUpWaiting()) return false;
    struct pollfd ready = {fd, POLLOUT, 0};
    if (::poll(&ready, 1, kWaitStepMilliseconds) > 0) return true;  // or an error, which the write reports
  }
}

// A write to a reader that has left fails with EPIPE and raises SIGPIPE in
// the writing thread, which would end the program as a closed standard
// output does. The signal is held in this thread around the write and
// taken back when the write raised it, so that the failure is reported
// like any other.
ssize_t WriteWithoutSigpipe(int fd, const uint8_t* bytes, size_t count) {
  sigset_t brokenPipe, previous;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  const ssize_t written = ::write(fd, bytes, count);
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    const struct timespec noWait {};
    (void)::sigtimedwait(&brokenPipe, nullptr, &noWait);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

// Writes the first `count` pending bytes and drops them from the buffer;
// after a failure every pending byte is dropped.
void WriteOut(OutputFile& file, size_t count) {
  const uint8_t* bytes = file.pending.data();
  size_t left = count;
  // Only a file written through may have a reader that leaves, or block.
  const bool writtenThrough = file.temporaryPath.empty();
  while (left > 0 && file.error.empty()) {
    ssize_t written = writtenThrough ? WriteWithoutSigpipe(file.fd, bytes, left) : ::write(file.fd, bytes, left);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (WaitUntilWritable(file.fd)) continue;
      file.error = "interrupted";
      break;
    }
    if (written <= 0) {
      file.error = written < 0 ? std::strerror(errno) : "the file takes no more bytes";
      break;
    }
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  if (!file.error.empty()) {
    file.pending.clear();
  } else {
    file.pending.erase(file.pending.begin(), file.pending.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd >= 0) {
    if (temporaryPath.empty() && !complete && afterFailure == AfterFailure::CutToEmpty) {
      // Best effort: some files, devices for one, cannot be cut.
      [[maybe_unused]] const int cut = ::ftruncate(fd, 0);
    }
    ::close(fd);
  }
  if (!temporaryPath.empty()) RemoveTemporary(*this);
}

bool CreateOutputFile(OutputFile& file, const std::string& path) {
  file.pending.reserve(file.bufferSize + 1024);
  std::string target;
  std::optional<mode_t> existingMode;
  if (ReplaceableTarget(path, target, existingMode)) {
    if (existingMode) {
      // A file this process may not write stays refused, as writing it in
      // place would be, rather than replaced behind its permissions.
      int probe = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
      if (probe < 0) {
        file.error = std::strerror(errno);
        return false;
      }
      ::close(probe);
    }
    RemoveStaleTemporaries(target);
    const int error = OpenTemporary(file, target, existingMode);
    if (error == 0) return true;
    // Never written in place instead: a run that failed or was interrupted
    // would then leave neither the previous file nor a complete new one.
    file.error = std::strerror(error);
    if (existingMode) {
      file.error = "cannot make a temporary file beside it: " + file.error;
      file.refused = true;
    }
    return false;
  }
  return OpenWrittenThrough(file, path);
}

void GiveUpWaitingWhen(bool (*giveUp)()) { giveUpWaiting.store(giveUp); }

void WriteOutWhenFull(OutputFile& file) {
  if (file.fd >= 0 && file.pending.size() >= file.bufferSize) {
    WriteOut(file, file.pending.size() - file.pending.size() % file.bufferSize);
  }
}

void WriteOutNow(OutputFile& file) {
  if (file.fd >= 0) WriteOut(file, file.pending.size());
}

uint64_t BytesPut(const OutputFile& file) {
  const off_t written = file.fd >= 0 ? ::lseek(file.fd, 0, SEEK_CUR) : 0;
  return static_cast<uint64_t>(std::max<off_t>(written, 0)) + file.pending.size();
}

bool CutBackTo(OutputFile& file, uint64_t size) {
  const uint64_t put = BytesPut(file);
  if (put - size <= file.pending.size()) {
    file.pending.resize(file.pending.size() - static_cast<size_t>(put - size));
    return true;
  }
  if (file.temporaryPath.empty()) return false;
  file.pending.clear();
  const off_t kept = static_cast<off_t>(size);
  if (::ftruncate(file.fd, kept) != 0 || ::lseek(file.fd, kept, SEEK_SET) != kept) {
    if (file.error.empty()) file.error = std::strerror(errno);
    return false;
  }
  return true;
}

void PutText(OutputFile& file, std::string_view text) {
  file.pending.insert(file.pending.end(), text.begin(), text.end());
  WriteOutWhenFull(file);
}

bool CloseOutputFile(OutputFile& file) {
  WriteOut(file, file.pending.size());
  if (!file.error.empty()) return false;
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) {
    file.error = std::strerror(errno);
    return false;
  }
  file.complete = true;
  return true;
}

bool CommitOutputFile(OutputFile& file) {
  if (!file.complete) return false;
  if (file.temporaryPath.empty()) return true;
  if (::rename(file.temporaryPath.c_str(), file.finalPath.c_str()) != 0) {
    file.error = std::strerror(errno);
    RemoveTemporary(file);
    return false;
  }
  Forget(file.temporaryPath);
  file.temporaryPath.clear();
  return true;
}

bool FinishOutputFile(OutputFile& file) { return CloseOutputFile(file) && CommitOutputFile(file); }

void RemoveUnfinishedOutputFiles() {
  for (UnfinishedSlot& slot : unfinished) {
    if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path);
  }
}

}  // namespace files

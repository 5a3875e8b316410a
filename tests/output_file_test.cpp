// The checked output file on the paths the whole program reaches rarely:
// a FIFO written through, a folder that refuses new files, a file written
// through that fails, and the removal of unfinished files that a signal
// handler relies on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "files/output_file.h"
#include "tests/program_runner.h"

namespace {

using ecosim_test::ReadFile;
using ecosim_test::TempFolder;
namespace fs = std::filesystem;

TEST(OutputFile, AFifoIsWrittenThroughAndNotReplaced) {
  TempFolder folder;
  const fs::path fifo = folder.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(fifo); });
  {
    files::OutputFile file;
    ASSERT_TRUE(files::CreateOutputFile(file, fifo.string()));
    files::PutText(file, std::string(100000, 'x'));
    EXPECT_TRUE(files::FinishOutputFile(file)) << file.error;
  }
  reader.join();
  EXPECT_EQ(received, std::string(100000, 'x'));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(folder.Files(), std::set<std::string>{"fifo"});
}

// A folder that refuses new files but holds a file that may be written:
// the file is refused, not written in place, since a run that then failed
// would lose it. Root ignores the folder's write bits, so the check runs as
// another user then.
TEST(OutputFile, ARegularFileThatCannotBeReplacedIsRefusedNotWrittenInPlace) {
  TempFolder folder;
  const fs::path path = folder.path() / "log";
  { std::ofstream(path) << "earlier"; }
  fs::permissions(path, fs::perms(0666));
  fs::permissions(folder.path(), fs::perms(0555));
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    files::OutputFile file;
    const bool created = files::CreateOutputFile(file, path.string());
    _exit(!created && file.refused && file.error == "cannot make a temporary file beside it: Permission denied" ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path), "earlier");
  EXPECT_EQ(folder.Files(), std::set<std::string>{"log"});
}

// A file written through (here a dangling link's new target) keeps what its
// setting says after a failure. The failure is a limit on file size of
// 10,000 bytes.
TEST(OutputFile, AFileWrittenThroughKeepsWhatItsSettingSaysAfterAFailure) {
  const std::pair<files::AfterFailure, uintmax_t> cases[] = {
      {files::AfterFailure::KeepWritten, 10000},
      {files::AfterFailure::CutToEmpty, 0},
  };
  for (const auto& [afterFailure, sizeLeft] : cases) {
    SCOPED_TRACE(sizeLeft);
    TempFolder folder;
    const fs::path link = folder.path() / "log";
    fs::create_symlink("target", link);
    pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {10000, 10000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      bool failedAsExpected = false;
      {
        files::OutputFile file;
        file.bufferSize = 4096;
        file.afterFailure = afterFailure;
        if (!files::CreateOutputFile(file, link.string())) _exit(3);
        files::PutText(file, std::string(20000, 'x'));
        failedAsExpected = !files::FinishOutputFile(file) && file.error == "File too large";
      }  // the file's end, which cuts it or not
      _exit(failedAsExpected ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::file_size(folder.path() / "target"), sizeLeft);
    EXPECT_EQ(folder.Files(), (std::set<std::string>{"log", "target"}));
  }
}

TEST(OutputFile, UnfinishedFilesAreRemovedAndFinishedOnesKept) {
  TempFolder folder;
  files::OutputFile finished;
  files::OutputFile unfinished;
  ASSERT_TRUE(files::CreateOutputFile(finished, (folder.path() / "finished").string()));
  ASSERT_TRUE(files::CreateOutputFile(unfinished, (folder.path() / "unfinished").string()));
  files::PutText(finished, "whole");
  ASSERT_TRUE(files::FinishOutputFile(finished));
  EXPECT_EQ(folder.Files().size(), 2u);  // "finished" and the other's temporary file
  files::RemoveUnfinishedOutputFiles();
  EXPECT_EQ(folder.Files(), std::set<std::string>{"finished"});
  EXPECT_EQ(ReadFile(folder.path() / "finished"), "whole");
}

// A process killed outright leaves its temporary file; the next file of the
// same name removes it, and only what is surely such a file: of this host,
// of a process that no longer runs, named as the writer names it, regular.
TEST(OutputFile, TheTemporaryFileOfAKilledProcessGoesAtTheNextFileOfItsName) {
  TempFolder folder;
  const fs::path log = folder.path() / "log";
  pid_t child = fork();
  if (child == 0) {
    files::OutputFile file;
    if (!files::CreateOutputFile(file, log.string())) _exit(2);
    files::PutText(file, "half");
    files::WriteOutNow(file);
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(folder.Files().size(), 1u);
  const std::string left = *folder.Files().begin();
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string dead = std::to_string(child);
  ASSERT_EQ(left, "log." + std::string(host) + "." + dead + "." + left.substr(left.size() - 10));
  const std::set<std::string> kept = {
      "log." + std::string(host) + ".1.00abcd.tmp",          // a process that runs
      "log.elsewhere." + dead + ".00abcd.tmp",               // another host's
      "log." + std::string(host) + "." + dead + ".00abcd.tmp.keep",  // another name
      "log." + std::string(host) + "." + dead + ".0xyz00.tmp",
      "other." + std::string(host) + "." + dead + ".00abcd.tmp",
  };
  for (const std::string& name : kept) std::ofstream(folder.path() / name) << "someone's";
  fs::create_symlink("other." + std::string(host) + "." + dead + ".00abcd.tmp",
                     folder.path() / ("log." + std::string(host) + "." + dead + ".00abcd.tmp"));
  files::OutputFile file;
  ASSERT_TRUE(files::CreateOutputFile(file, log.string()));
  files::PutText(file, "whole");
  ASSERT_TRUE(files::FinishOutputFile(file));
  std::set<std::string> expected = kept;
  expected.insert("log");
  expected.insert("log." + std::string(host) + "." + dead + ".00abcd.tmp");  // a link, not the writer's file
  EXPECT_EQ(folder.Files(), expected);
  EXPECT_EQ(ReadFile(log), "whole");
}

}  // namespace

// A writer takes back the part of its file that is not whole, whether the
// part is still in the buffer, written out already, or both; what follows
// goes on from there.
TEST(OutputFile, WhatIsCutBackIsGoneFromTheFinishedFile) {
  const std::string whole(5000, 'a');
  for (const size_t bufferSize : {size_t{1} << 20, size_t{1000}, size_t{7000}}) {
    SCOPED_TRACE(bufferSize);
    TempFolder folder;
    const fs::path path = folder.path() / "table";
    files::OutputFile file;
    file.bufferSize = bufferSize;
    ASSERT_TRUE(files::CreateOutputFile(file, path.string()));
    files::PutText(file, whole);
    EXPECT_EQ(files::BytesPut(file), 5000u);
    files::PutText(file, std::string(4000, 'b'));
    EXPECT_EQ(files::BytesPut(file), 9000u);
    EXPECT_TRUE(files::CutBackTo(file, 5000)) << file.error;
    files::PutText(file, "c");
    ASSERT_TRUE(files::FinishOutputFile(file)) << file.error;
    EXPECT_EQ(ReadFile(path), whole + "c");
  }
}

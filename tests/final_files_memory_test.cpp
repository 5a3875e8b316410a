// Memory running out while the files made whole at the end of a run are
// made (the plot and parameters.toml: their text or their file) costs that
// file alone: the census, the log, the GIF and the other files are those of
// the run left alone, and the status says memory ran out. The program runs
// in a child of this process, whose allocations of one size fail on demand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "simulation/program/run.h"
#include "tests/program_checks.h"
#include "tests/failing_new.h"

// The buffer an output file reserves as it is created, a size nothing else
// of a short run asks for: those after the first `fileBuffersLeft` fail.
// Unarmed (-1), these are the usual malloc and free.
namespace {
constexpr size_t kFileBuffer = files::kOutputBufferSize + 1024;
std::atomic<int> fileBuffersLeft = -1;

bool FailsNow(size_t size) {
  if (size != kFileBuffer || fileBuffersLeft.load() < 0) return false;
  return fileBuffersLeft.fetch_sub(1) <= 0;
}

}  // namespace

bool AllocationFails(size_t size) { return FailsNow(size); }

namespace ecosim_test {
namespace {

constexpr const char* kPlot = "population_plot.svg";
constexpr const char* kParameters = "parameters.toml";

// The program run in a child of this process, in `folder`, with the file
// buffers after the first `buffersThatFit` failing (-1: none fails).
Outcome RunInChild(std::vector<std::string> args, const TempFolder& folder, int buffersThatFit) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0 || chdir(folder.path().c_str()) != 0) _exit(126);
    for (int end : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(end);
    std::vector<const char*> argv = {"ecosim"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    fileBuffersLeft = buffersThatFit;
    const int status = ecosim::RunProgram(static_cast<int>(argv.size()), argv.data());
    std::fflush(nullptr);
    _exit(status);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  return WaitForEcosim({child, outPipe[0], errPipe[0]});
}

std::map<std::string, std::string> FilesIn(const TempFolder& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : folder.Files()) files[name] = ReadFile(folder.path() / name);
  return files;
}

TEST(FinalFilesMemory, MemoryRunningOutForAFileMadeAtTheEndCostsThatFileAlone) {
  struct Shortage {
    int buffersThatFit;    // the GIF's comes first, then the plot's, then the parameters'
    const char* missing;
    std::string err;
    const char* unsaid;    // the line standard output goes without
  };
  const Shortage cases[] = {
      {1, kPlot, "ecosim: out of memory in the plot; population_plot.svg is not written\n",
       "Population plot saved to population_plot.svg"},
      {2, kParameters, "ecosim: out of memory in the parameters; parameters.toml is not written\n", nullptr},
  };
  const std::vector<std::string> args = {"--seed", "5", "--plot", "--set", "plants.attempts=300", "-j", "1",
                                         "30",     "0.5", "40",    "5"};
  TempFolder alone;
  const Outcome complete = RunInChild(args, alone, -1);
  ASSERT_EQ(complete.exitStatus, 0) << complete.err;
  const std::map<std::string, std::string> completeFiles = FilesIn(alone);
  ASSERT_EQ(completeFiles.size(), 4u);
  for (const Shortage& c : cases) {
    SCOPED_TRACE(c.missing);
    TempFolder folder;
    const Outcome outcome = RunInChild(args, folder, c.buffersThatFit);
    EXPECT_EQ(outcome.exitStatus, 4);
    EXPECT_EQ(outcome.err, c.err);
    std::vector<std::string> expectedOut;
    for (const std::string& line : Lines(complete.out))
      if (line != kCompleted && (c.unsaid == nullptr || line != c.unsaid)) expectedOut.push_back(line);
    EXPECT_EQ(Lines(outcome.out), expectedOut);
    std::map<std::string, std::string> expectedFiles = completeFiles;
    expectedFiles.erase(c.missing);
    EXPECT_EQ(FilesIn(folder), expectedFiles);
  }
}

}  // namespace
}  // namespace ecosim_test

// The model, the frames, the canvas, the plot and the elementary functions,
// built again for this CPU (-march=native) with the project's flags: not one
// fused multiply-add among their instructions, whatever the vectoriser did,
// so that a build for a CPU with FMA rounds as one without.
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

bool CpuHasFma() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) == 0) return std::regex_search(line, std::regex(R"(\bfma\b)"));
  }
  return false;
}

std::string Disassembly(const std::string& object) {
  const std::string command = "objdump -d --no-show-raw-insn '" + object + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  std::array<char, 4096> buffer;
  size_t n;
  while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) text.append(buffer.data(), n);
  return text;
}

TEST(FusedArithmetic, NoneInTheCodeBuiltForThisCpu) {
  if (!CpuHasFma()) GTEST_SKIP() << "this CPU has no FMA, so -march=native cannot emit fused multiply-adds here";
  const std::regex fused(R"(\bvf(n?m(add|sub)|maddsub|msubadd)\w*)");
  const std::regex vex(R"(\bvmul[sp]d\b)");
  std::stringstream objects(ECOSIM_NATIVE_OBJECTS);
  std::string object;
  int count = 0;
  bool sawVex = false;
  while (std::getline(objects, object, ':')) {
    ++count;
    const std::string code = Disassembly(object);
    ASSERT_NE(code.find("file format"), std::string::npos) << "objdump could not read " << object;
    std::smatch match;
    EXPECT_FALSE(std::regex_search(code, match, fused)) << object << ": " << match.str();
    sawVex = sawVex || std::regex_search(code, vex);
  }
  EXPECT_GT(count, 20);
  // The objects really were built for this CPU's vector instructions.
  EXPECT_TRUE(sawVex);
}

}  // namespace

#include "simulation/program/population_log.h"

namespace ecosim {

bool CreatePopulationLog(gifhelper::OutputFile& log, const std::string& path) {
  log.bufferSize = 4096;
  log.afterFailure = gifhelper::AfterFailure::KeepWritten;
  if (gifhelper::CreateOutputFile(log, path)) return true;
  log.error = "open " + path + ": " + log.error;
  return false;
}

}  // namespace ecosim

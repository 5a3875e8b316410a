#include "simulation/program/population_log.h"

namespace ecosim {

bool CreatePopulationLog(files::OutputFile& log, const std::string& path, std::string* err) {
  log.bufferSize = 4096;
  log.afterFailure = files::AfterFailure::KeepWritten;
  if (files::CreateOutputFile(log, path)) return true;
  *err = "open " + path + ": " + log.error;
  return false;
}

}  // namespace ecosim

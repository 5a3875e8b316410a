/*
 * Configures the census log's output file, then creates it.
 */
#include "simulation/program/population_log.h"

namespace ecosim {

// Overwrites any `bufferSize` and `afterFailure` the caller set in `log`.
bool CreatePopulationLog(files::OutputFile& log, const std::string& path) {
  log.bufferSize = 4096;
  log.afterFailure = files::AfterFailure::KeepWritten;
  return files::CreateOutputFile(log, path);
}

}  // namespace ecosim

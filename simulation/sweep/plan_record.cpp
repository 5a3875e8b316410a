/*
 * Turns digests of the job list and the base parameter file into the text of the plan's record,
 * and checks a folder against it. The check does not parse the record: it digests the base file's
 * copy as it stands, builds the expected text with the function that formats records and compares
 * bytes, so a change of format makes existing records mismatch.
 */
#include "simulation/sweep/plan_record.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "simulation/sweep/input_file.h"
#include "simulation/sweep/job_list.h"
#include "simulation/sweep/swept_parameter.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

// The CRC is padded to eight hex digits: 12 bytes with CRC 0xab give 12, a tab and 000000ab.
std::string RecordLine(const char* file, const Digest& digest) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(digest.crc));
  return std::string(file) + '\t' + std::to_string(digest.size) + '\t' + crc + '\n';
}

std::optional<std::string> ReadRecord(const fs::path& path) {
  std::ifstream in;
  if (!OpenRegularFile(in, path)) return std::nullopt;
  // A record is two short lines; anything much longer is no record.
  std::string text(4096, '\0');
  // A short record fails the stream at its end, so gcount tells what was read.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

void Digest::Extend(std::string_view bytes) {
  size += bytes.size();
  // zlib takes the length as a uInt, so long input goes in pieces of at most 1 GiB, each
  // continuing from the CRC before it.
  while (!bytes.empty()) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), piece));
    bytes.remove_prefix(piece);
  }
}

std::string PlanRecordText(const Digest& jobs, const std::optional<Digest>& base) {
  return RecordLine(kJobsFileName, jobs) + (base ? RecordLine(kBaseParametersFileName, *base) : "");
}

bool CheckPlanRecord(const fs::path& dir, const Digest& jobs, std::string* err) {
  const fs::path recordPath = dir / kPlanRecordFileName;
  std::optional<std::string> record = ReadRecord(recordPath);
  if (!record) {
    *err = "cannot read " + Quoted(recordPath.string()) + ", the plan's record of its job list and parameters; " +
           "plan the folder again with the same lists to write it";
    return false;
  }
  // Left empty only when the folder has no such entry: symlink_status does not follow links, so a
  // dangling link is an error.
  std::optional<Digest> base;
  if (std::optional<std::string> text = ReadParameterFile(dir / kBaseParametersFileName)) {
    base = Digest{};
    base->Extend(*text);
  } else if (fs::exists(fs::symlink_status(dir / kBaseParametersFileName))) {
    *err = "cannot read " + Quoted((dir / kBaseParametersFileName).string()) + ", which every run reads";
    return false;
  }
  // Tested before the whole text, so the message can tell a changed job list from a changed base
  // file.
  if (!record->starts_with(RecordLine(kJobsFileName, jobs))) {
    *err = Quoted((dir / kJobsFileName).string()) + " is not the job list the plan wrote (its size or CRC-32 differs "
           "from " + kPlanRecordFileName + "'s): it was cut or edited; plan the sweep again into a new folder";
    return false;
  }
  if (*record != PlanRecordText(jobs, base)) {
    *err = Quoted((dir / kBaseParametersFileName).string()) + " is not the base parameter file the plan copied (" +
           kPlanRecordFileName + " records another, or none): runs read with it would mix two models in one "
           "table; put the planned file back, or plan a new sweep";
    return false;
  }
  return true;
}

}  // namespace ecosim::sweep

#include "simulation/sweep/sweep_file.h"

#include <sys/stat.h>

#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

// The compressed bytes are handed to the file in pieces of this size.
constexpr size_t kDeflateChunk = 1 << 16;

}  // namespace

SweepFile::SweepFile() = default;

SweepFile::~SweepFile() {
  if (gzip_) deflateEnd(gzip_.get());
}

bool SweepFile::Failed(std::string* err) const {
  *err = "cannot write " + Quoted(path_.string()) + ": " + file_.error;
  return false;
}

bool SweepFile::Create(const std::filesystem::path& path, std::string* err, bool gzip) {
  path_ = path;
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
    *err = "cannot write " + Quoted(path.string()) + ": it is not a regular file";
    return false;
  }
  if (!files::CreateOutputFile(file_, path.string())) return Failed(err);
  if (!gzip) return true;
  // zlib's default level, as gzopen takes it: a census compresses about
  // tenfold at it, and the higher levels cost several times the time for a
  // few percent. Window bits 15 + 16: a gzip header and trailer.
  gzip_ = std::make_unique<z_stream>();
  if (deflateInit2(gzip_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    gzip_.reset();
    file_.error = "zlib cannot start a gzip stream";
    return Failed(err);
  }
  return true;
}

void SweepFile::Deflate(int flush) {
  unsigned char out[kDeflateChunk];
  do {
    gzip_->next_out = out;
    gzip_->avail_out = sizeof out;
    deflate(gzip_.get(), flush);
    files::PutText(file_, std::string_view(reinterpret_cast<const char*>(out), sizeof out - gzip_->avail_out));
  } while (gzip_->avail_out == 0);
}

bool SweepFile::Write(std::string_view text) {
  if (!file_.error.empty()) return false;
  if (gzip_) {
    gzip_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    gzip_->avail_in = static_cast<uInt>(text.size());
    Deflate(Z_NO_FLUSH);
  } else {
    files::PutText(file_, text);
  }
  return file_.error.empty();
}

bool SweepFile::WriteLine(std::string_view line) { return Write(line) && Write("\n"); }

bool SweepFile::Close(std::string* err) {
  if (closed_) return true;
  closed_ = true;
  if (gzip_ && file_.error.empty()) Deflate(Z_FINISH);
  return files::CloseOutputFile(file_) || Failed(err);
}

bool SweepFile::Commit(std::string* err) {
  return Close(err) && (files::CommitOutputFile(file_) || Failed(err));
}

}  // namespace ecosim::sweep

// A checked output file that replaces its final name only when complete.
//
// The bytes go to a temporary file beside the final name (same folder, so
// the move is one rename(2), atomic on every local file system), created
// with the permissions the final file would get. A reader, or another run
// writing the same name, sees either the previous file or the complete new
// one, never a part. After a failure, an exception or an interruption the
// temporary file is removed and the previous file is left as it was. A
// process killed outright leaves its temporary file, which names the host
// and the process: the next file of the same name removes it once that
// process of this host no longer runs.
//
// A final name that exists and is not a regular file (a device such as
// /dev/full, a FIFO, a link to either) is written through, write-only,
// since a device cannot be replaced and a reader may be waiting on the
// FIFO. A regular file is never written in place: when no temporary file
// can be made beside it (a folder that refuses new files, a disk without a
// free inode), it is refused, since a run that then failed would lose it.
// Replacing a file so needs room for the old and the new side by side. A
// link to a regular file is followed: its target is replaced.
//
// A FIFO that no one opens for reading within a second is refused rather
// than waited on for ever. A reader that leaves is a failed write (EPIPE),
// not the end of the program by SIGPIPE. A write that waits for a slow
// reader gives up when the process asks it to (GiveUpWaitingWhen).
//
// Every write is checked; the first failure is kept with the system's text
// for it, and later writes are skipped.
//
// No fsync: the faults this guards against are the program's own (a failed
// write, a signal, a second run), which a rename covers; surviving a power
// cut would cost a disk flush per run and make short runs measurably slower.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// What a file written through keeps when its writing fails: the log keeps
// the rows that reached it, the GIF is cut to zero length so that no broken
// animation is left. A file written to a temporary file keeps nothing.
enum class AfterFailure { KeepWritten, CutToEmpty };

constexpr size_t kOutputBufferSize = 64 * 1024;

struct OutputFile {
  // Settings, before CreateOutputFile.
  size_t bufferSize = kOutputBufferSize;  // bytes handed to each write(2)
  AfterFailure afterFailure = AfterFailure::CutToEmpty;

  int fd = -1;
  std::vector<uint8_t> pending;  // bytes not yet written
  std::string error;             // empty while all is well
  std::string finalPath;         // the name being replaced (a link's target)
  std::string temporaryPath;     // empty when written through, or once moved or removed
  bool complete = false;         // every byte written and the file closed
  // Not created although the name itself may be written: no temporary file
  // can be made beside the regular file it names, or no one reads the FIFO.
  bool refused = false;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes the file if it is still open and removes a temporary file that
  // was never moved into place; a file written through and left incomplete
  // keeps what `afterFailure` says.
  ~OutputFile();
};

// Opens the file that will become `path`. False, with `error` set, when it
// cannot be created: the system's text for opening `path` itself, or for a
// refusal (`refused`) "cannot make a temporary file beside it: <the
// system's text>" or "no reader on the FIFO".
bool CreateOutputFile(OutputFile& file, const std::string& path);

// A write that waits for a slow reader (a FIFO, a terminal) asks
// `giveUp` every tenth of a second, in whichever thread writes, and fails
// with the error "interrupted" once it says so: a signal may reach another
// thread than the one waiting. Set once, before any file is written.
void GiveUpWaitingWhen(bool (*giveUp)());

// Writes out whole buffers of `bufferSize` bytes once there are any,
// keeping the rest for later. A file without a descriptor, never created,
// is a buffer in memory that keeps every byte in `pending`, so that a test
// can read what a writer would have written.
void WriteOutWhenFull(OutputFile& file);

// Writes out everything put so far: the log streams its rows this way.
void WriteOutNow(OutputFile& file);

// Text put and written out buffer by buffer.
void PutText(OutputFile& file, std::string_view text);

// The bytes put into the file so far, written out or pending.
uint64_t BytesPut(const OutputFile& file);

// Drops every byte put after the first `size`, so that a writer can take
// back the part of its file that is not whole; the file must hold at least
// `size` bytes. A file written through keeps what reached its device or
// FIFO: false then, as for a failed cut, which sets `error`.
bool CutBackTo(OutputFile& file, uint64_t size);

// Writes out what is left and closes the file; the new file is not yet in
// place. False, with `error` set, when any write or the close failed.
bool CloseOutputFile(OutputFile& file);

// Moves the closed file over its final name. False, with `error` set, when
// the rename fails (the final name became a folder, say); the temporary
// file is then removed. Nothing to do for a file written through.
bool CommitOutputFile(OutputFile& file);

// CloseOutputFile, then CommitOutputFile.
bool FinishOutputFile(OutputFile& file);

// Removes every temporary file not yet moved into place, in any thread.
// Async-signal-safe: for a handler that must end the process at once.
void RemoveUnfinishedOutputFiles();

}  // namespace files

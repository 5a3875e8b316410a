// Interruption by SIGINT, SIGTERM or SIGHUP.
//
// The handler only records the signal. The run looks at the record between
// time steps, census rows and frames, and unwinds from there (Interrupted),
// so that each temporary file is removed by its owner and the previous
// outputs stay as they were. A second signal, for a run held up where it
// does not look, ends the process from the handler at once, after removing
// the temporary files itself.
#pragma once

namespace ecosim {

// Installs the handlers. Also ignores SIGXFSZ, so that a file that passes
// the limit on file size (ulimit -f) fails its write and is reported, and
// removes the temporary files on SIGPIPE before a closed pipe ends the
// program as it always has. A write waiting on a slow FIFO or terminal, in
// any thread, gives up once the run is interrupted.
void CatchInterruptions();

// The signal that interrupted the run, or 0. Any thread may poll it.
int InterruptingSignal();

// Unwinds the run from wherever it looks for an interruption.
struct Interrupted {};

void ThrowIfInterrupted();

// After the run has unwound and its temporary files are gone: sends on the
// census lines already printed, says "ecosim: interrupted" on standard
// error and returns the exit status, 128 + the signal's number.
int EndInterruptedRun();

}  // namespace ecosim

// Ctrl-C (SIGINT) and kill (SIGTERM) during a print job. The handler only
// notes the signal; the pages look at the note between bands of lines, stop
// there and clean up after themselves (see job_outputs.h), and the job says
// which pages finished before it exits with 128 + the signal's number (130
// for SIGINT, 143 for SIGTERM). The handler is one-shot: a second signal
// while the job cleans up ends the command at once, as the signal always
// does.
#pragma once

#include <cstdint>
#include <string>

#include "failure.h"

namespace inkdot::cli {

// Exit statuses of a job stopped by a signal (128 + its number), as
// `inkdot --help` gives them after the others.
constexpr const char* kStoppedStatusText =
    "A print job stopped by a signal: 130 SIGINT (Ctrl-C), 143 SIGTERM; the pages that finished "
    "are kept,\nthe others leave no file.";

// Installs the handlers for SIGINT and SIGTERM for its lifetime and puts
// back the ones before it on the way out. One at a time in a process.
class InterruptHandlers {
public:
    InterruptHandlers();
    ~InterruptHandlers();
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;
};

// The signal received since the handlers were installed, 0 for none.
int interruptSignal();

// A page that stopped because of a signal; its status is 128 + the signal.
class Interrupted : public Failure {
public:
    explicit Interrupted(int signal);
    int signal() const { return signal_; }

private:
    int signal_;
};

// Throws Interrupted once a signal has come.
void stopIfInterrupted();

// "SIGINT", "SIGTERM".
std::string signalName(int signal);

// Lines of plane files written, for the test hook: with
// INKDOT_TEST_INTERRUPT=NAME:LINES in the environment (INT, TERM, or KILL for
// a job that dies at once), the job sends itself that signal once LINES
// lines have been written in all, so a test can stop a job at a known point.
// Costs one test a line otherwise.
void linesWritten(int64_t lines);

}  // namespace inkdot::cli

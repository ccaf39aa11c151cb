#include "interrupt.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <atomic>

namespace inkdot::cli {
namespace {

// Set by the handler, read by every page's threads: lock-free, so writing
// it is safe in a signal handler.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction earlierInt, earlierTerm;

// The test hook: the signal to send and after how many lines, 0 for none.
int hookSignal = 0;
std::atomic<int64_t> hookLines{0};

extern "C" void noteSignal(int signal) {
    received.store(signal, std::memory_order_relaxed);
}

}  // namespace

InterruptHandlers::InterruptHandlers() {
    received = 0;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Calls under way carry on; the handler serves once, so a second
    // signal stops the command at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, &earlierInt);
    sigaction(SIGTERM, &action, &earlierTerm);

    hookSignal = 0;
    hookLines = 0;
    if (const char* hook = std::getenv("INKDOT_TEST_INTERRUPT")) {
        const char* colon = std::strchr(hook, ':');
        const std::string name(hook, colon ? size_t(colon - hook) : std::strlen(hook));
        hookSignal = name == "INT"    ? SIGINT
                     : name == "TERM" ? SIGTERM
                     : name == "KILL" ? SIGKILL
                                      : 0;
        hookLines = colon ? std::atoll(colon + 1) : 0;
        if (hookLines <= 0) hookSignal = 0;
    }
}

InterruptHandlers::~InterruptHandlers() {
    sigaction(SIGINT, &earlierInt, nullptr);
    sigaction(SIGTERM, &earlierTerm, nullptr);
    hookSignal = 0;
}

int interruptSignal() {
    return received.load(std::memory_order_relaxed);
}

Interrupted::Interrupted(int signal)
    : Failure(128 + signal, "stopped by " + signalName(signal)), signal_(signal) {}

void stopIfInterrupted() {
    if (const int signal = interruptSignal()) throw Interrupted(signal);
}

std::string signalName(int signal) {
    return signal == SIGINT    ? "SIGINT"
           : signal == SIGTERM ? "SIGTERM"
                               : "signal " + std::to_string(signal);
}

void linesWritten(int64_t lines) {
    if (!hookSignal) return;
    const int64_t before = hookLines.fetch_sub(lines);
    if (before > 0 && before <= lines) std::raise(hookSignal);
}

}  // namespace inkdot::cli

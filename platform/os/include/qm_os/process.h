#pragma once
// Child processes started without a shell: the arguments reach the program as given.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm_os {

struct spawn_options {
    bool search_path = false;           // look argv[0] up in PATH
    std::filesystem::path working_dir;  // empty: the caller's
    std::filesystem::path stdout_file;  // empty: inherited; else truncated and written
    std::filesystem::path stderr_file;  // the same for standard error
    // Environment entries that replace (or add) variables of their name in the inherited one.
    std::vector<std::pair<std::string, std::string>> env;
};

// How a child ended.
struct exit_status {
    bool exited = false;  // ended through exit; otherwise by a signal (POSIX only)
    int code = -1;        // exit code, or the signal number
    bool success() const { return exited && code == 0; }
};

// Owns one child; a child still running when its owner goes is killed and reaped.
class child_process {
public:
    child_process() = default;
    child_process(child_process&& other) noexcept;
    child_process& operator=(child_process&& other) noexcept;
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process();

    // False when the program could not be started.
    bool start(const std::vector<std::string>& argv, const spawn_options& options = {});

    bool started() const { return id_ > 0; }
    int id() const { return id_; }

    // The status once the child ended (reaped: later calls return the same), nullopt while it runs.
    std::optional<exit_status> poll();
    // Waits until the child ends; nullopt when `timeout` passed first.
    std::optional<exit_status> wait_for(std::chrono::milliseconds timeout);
    exit_status wait();

    // Interrupts the child as Ctrl-C in its terminal would (SIGINT; Windows: a Ctrl-Break to
    // its process group).
    void interrupt();
    // Asks the child to end (SIGTERM), and ends it outright (SIGKILL); on Windows both end it
    // (TerminateProcess, exit code 143 and 137 as a shell reports those signals).
    void terminate();
    void kill();

private:
    void end_if_running();

    int id_ = -1;
    long long handle_ = 0;  // Windows: the process handle, held until the child is reaped
    std::optional<exit_status> status_;
};

// Runs a program to its end and returns how it ended (exited with -1 when it did not start).
exit_status run_process(const std::vector<std::string>& argv, const spawn_options& options = {});

// Runs `body` in a copy of this process; its result is the copy's exit code. For tests that
// watch a process hit a limit or end abruptly (exited with -1 when no copy could be made).
exit_status run_in_child(const std::function<int()>& body);

// Ends this process at once, as a crash would: no clean-up, no buffers flushed.
[[noreturn]] void end_abruptly();

int process_id();
int parent_process_id();

// Calls `handler` (in signal context: set a flag, nothing more) when the process is asked to
// end (interrupt or termination request). Writes to a closed pipe or socket then fail with an
// error instead of ending the process.
void on_termination_request(void (*handler)(int));

// Names the calling thread for debuggers and process listings (cut to what the system takes).
void set_thread_name(const char* name);

}  // namespace qm_os

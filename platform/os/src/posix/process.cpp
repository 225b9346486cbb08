/*
 * Starts children with posix_spawn and follows each by its process id until waitpid reaps it. A
 * successful start sets the id; poll and wait then store the decoded status. Once that status is
 * stored, no later call waits on the id or signals it.
 */
#include "qm_os/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace qm_os {
namespace {

// Decodes a raw waitpid status: exit(3) gives {true, 3}, death by SIGKILL gives {false, 9}.
exit_status status_of(int raw) {
    if (WIFEXITED(raw)) return {true, WEXITSTATUS(raw)};
    if (WIFSIGNALED(raw)) return {false, WTERMSIG(raw)};
    return {};
}

// The inherited environment with `overrides` replacing variables of their name.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // An entry without '=' counts as all name. Comparing lengths as well keeps an override of
        // PATH from dropping PATHEXT.
        const size_t name_len = eq ? static_cast<size_t>(eq - *e) : std::strlen(*e);
        bool replaced = false;
        for (const auto& [name, value] : overrides)
            if (name.size() == name_len && std::strncmp(*e, name.c_str(), name_len) == 0) replaced = true;
        if (!replaced) env.emplace_back(*e);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    return env;
}

// The pointers refer into `strings`, which must outlive them unchanged; the closing null marks the
// end of the array for the spawn calls.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

// The source falls back to id -1, so its destructor leaves the moved child alone.
child_process::child_process(child_process&& other) noexcept
    : id_(std::exchange(other.id_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

child_process& child_process::operator=(child_process&& other) noexcept {
    if (this != &other) {
        // The child held so far must be killed and reaped before its id is overwritten, or nothing
        // could reach it any more.
        end_if_running();
        id_ = std::exchange(other.id_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

child_process::~child_process() { end_if_running(); }

void child_process::end_if_running() {
    // poll reaps a child that has already ended, so the kill is for one still running; wait then
    // collects it, leaving no zombie.
    if (started() && !poll()) {
        kill();
        wait();
    }
}

bool child_process::start(const std::vector<std::string>& argv, const spawn_options& options) {
    // The id stays set after the child is reaped, so an object that has started a child refuses
    // another start until a fresh one is assigned to it.
    if (argv.empty() || started()) return false;
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs = pointers_to(args);
    std::vector<std::string> env;
    std::vector<char*> env_ptrs;
    if (!options.env.empty()) {
        env = environment_with(options.env);
        env_ptrs = pointers_to(env);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order added: with the directory changed first, relative
    // output paths resolve against working_dir.
    if (!options.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    if (!options.stdout_file.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.stderr_file.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // With overrides env_ptrs holds at least the closing null, so empty means that none were
    // given.
    char** envp = env_ptrs.empty() ? environ : env_ptrs.data();
    const int rc = options.search_path
                       ? posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), envp)
                       : posix_spawn(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    id_ = pid;
    status_.reset();
    return true;
}

std::optional<exit_status> child_process::poll() {
    // After reaping, the system may reuse the id, so the stored status answers instead of another
    // waitpid.
    if (status_ || !started()) return status_;
    int raw = 0;
    if (::waitpid(id_, &raw, WNOHANG) == id_) status_ = status_of(raw);
    return status_;
}

std::optional<exit_status> child_process::wait_for(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Polling before the deadline check gives even a zero timeout one look at the child. The 5
        // ms naps mean the return can come slightly late.
        if (auto s = poll()) return s;
        if (!started() || std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

exit_status child_process::wait() {
    if (status_ || !started()) return status_.value_or(exit_status{});
    int raw = 0;
    while (::waitpid(id_, &raw, 0) < 0) {
        if (errno != EINTR) return exit_status{};
    }
    status_ = status_of(raw);
    return *status_;
}

void child_process::interrupt() {
    // An ended child keeps its id until it is reaped, so checking for a stored status keeps the
    // signal from reaching a stranger with a reused id.
    if (started() && !status_) ::kill(id_, SIGINT);
}

void child_process::terminate() {
    if (started() && !status_) ::kill(id_, SIGTERM);
}

void child_process::kill() {
    if (started() && !status_) ::kill(id_, SIGKILL);
}

exit_status run_in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return exit_status{true, -1};
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    if (pid == 0) ::_exit(body());
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return exit_status{};
    }
    return status_of(raw);
}

void end_abruptly() {
    ::raise(SIGKILL);
    ::_exit(137);
}

int process_id() { return static_cast<int>(::getpid()); }
int parent_process_id() { return static_cast<int>(::getppid()); }

void on_termination_request(void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void set_thread_name(const char* name) {
    // Linux takes at most 15 characters plus the null and rejects longer names, hence the cut.
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
}

exit_status run_process(const std::vector<std::string>& argv, const spawn_options& options) {
    child_process child;
    if (!child.start(argv, options)) return exit_status{true, -1};
    return child.wait();
}

}  // namespace qm_os

/*
 * Starts, watches and ends child processes, with a few helpers for the current process. start()
 * joins the UTF-8 arguments into one quoted wide command line, adds an environment block and
 * output files if asked, and keeps the process handle and id. poll() alone reads the exit code
 * from the system; wait(), wait_for() and the clean-up on destruction go through it. Once
 * recorded, the status answers later calls, and the signalling methods then do nothing.
 */
#include "qm_os/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <csignal>

#include <cwchar>
#include <algorithm>
#include <utility>

namespace qm_os {
namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n > 0 ? size_t(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// One argument quoted as CommandLineToArgvW splits it back (no shell ever sees the line).
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    // The length of the backslash run not yet written, as the next character decides how many to
    // write: one backslash before a quote becomes 1 * 2 + 1 = 3, then the quote.
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, the quote escaped; elsewhere they stay.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote comes next, so a trailing run is doubled as well; a single backslash there
    // would escape that quote and let the argument run into the next one.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The inherited environment with `overrides` replacing variables of their name, as a block.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::wstring block;
    wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* e = env; e && *e; e += std::wcslen(e) + 1) {
        const std::wstring entry(e);
        const size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        const std::wstring name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [n, v] : overrides)
            replaced = replaced || _wcsicmp(wide(n).c_str(), name.c_str()) == 0;
        if (!replaced) block += entry + L'\0';
    }
    if (env) FreeEnvironmentStringsW(env);
    for (const auto& [n, v] : overrides) block += wide(n) + L'=' + wide(v) + L'\0';
    // Each entry already ends in its own terminator; this extra one marks the end of the block.
    block += L'\0';
    return block;
}

HANDLE native(long long h) { return reinterpret_cast<HANDLE>(h); }

// A file the child inherits as a standard handle; null for none, INVALID_HANDLE_VALUE on failure.
HANDLE open_for_child(const std::filesystem::path& file) {
    if (file.empty()) return nullptr;
    // The TRUE makes the handle inheritable; without it the value would mean nothing inside the
    // child.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Skips both values that open_for_child returns when there is nothing to close.
void close_for_child(HANDLE h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace

// The source is left with id -1 and handle 0, so its destructor does not close the handle that now
// belongs here.
child_process::child_process(child_process&& other) noexcept
    : id_(std::exchange(other.id_, -1)),
      handle_(std::exchange(other.handle_, 0)),
      status_(std::exchange(other.status_, std::nullopt)) {}

child_process& child_process::operator=(child_process&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended before its handle is overwritten, so an assignment can
        // block until that process has gone.
        end_if_running();
        if (handle_) CloseHandle(native(handle_));
        id_ = std::exchange(other.id_, -1);
        handle_ = std::exchange(other.handle_, 0);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

child_process::~child_process() {
    end_if_running();
    if (handle_) CloseHandle(native(handle_));
}

// Polling first lets a child that has already exited keep its own exit code. The wait is needed
// because TerminateProcess only requests the end and returns before the process is gone.
void child_process::end_if_running() {
    if (started() && !poll()) {
        kill();
        wait();
    }
}

// Members change only after CreateProcessW succeeds, so a failed start leaves the object as it
// was.
bool child_process::start(const std::vector<std::string>& argv, const spawn_options& options) {
    if (argv.empty() || started()) return false;
    std::wstring line;
    for (const auto& a : argv) append_quoted(line, wide(a));
    // A program named without its extension is the .exe of that name, as a shell finds it.
    std::filesystem::path program_path(wide(argv[0]));
    // With search_path the name is left alone: CreateProcessW then takes it from the command line,
    // searches for it and appends .exe itself.
    if (!options.search_path && !program_path.has_extension()) program_path += L".exe";
    const std::wstring program = program_path.wstring();
    std::wstring env;
    if (!options.env.empty()) env = environment_block(options.env);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE out = nullptr, err = nullptr;
    if (!options.stdout_file.empty() || !options.stderr_file.empty()) {
        out = open_for_child(options.stdout_file);
        err = open_for_child(options.stderr_file);
        if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
            close_for_child(out);
            close_for_child(err);
            return false;
        }
        si.dwFlags = STARTF_USESTDHANDLES;
        // STARTF_USESTDHANDLES replaces all three streams together, so those without a file must
        // be given the parent's own handles.
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out ? out : GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = err ? err : GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    const std::wstring dir = options.working_dir.wstring();
    // CreateProcessW may write into the command line, hence the mutable buffer. Handles are
    // inherited only when output is redirected, and the Unicode flag must match the wide
    // environment block. A new process group also makes the child ignore Ctrl+C by default.
    const BOOL ok = CreateProcessW(
        options.search_path ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
        si.dwFlags == STARTF_USESTDHANDLES, CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
        env.empty() ? nullptr : env.data(), dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    // The child has its own inherited copies by now, and after a failed start nobody needs these,
    // so they are closed on both paths.
    close_for_child(out);
    close_for_child(err);
    if (!ok) return false;
    CloseHandle(pi.hThread);
    if (handle_) CloseHandle(native(handle_));
    handle_ = reinterpret_cast<long long>(pi.hProcess);
    id_ = static_cast<int>(pi.dwProcessId);
    status_.reset();
    return true;
}

std::optional<exit_status> child_process::poll() {
    if (status_ || !started()) return status_;
    if (WaitForSingleObject(native(handle_), 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(native(handle_), &code);
        status_ = exit_status{true, static_cast<int>(code)};
    }
    return status_;
}

std::optional<exit_status> child_process::wait_for(std::chrono::milliseconds timeout) {
    if (status_ || !started()) return status_;
    // A negative timeout becomes an immediate check. Long ones are capped at 0x7FFFFFFF ms, about
    // 24.8 days, which also keeps the value away from INFINITE (0xFFFFFFFF).
    const DWORD ms =
        timeout.count() < 0 ? 0 : static_cast<DWORD>(std::min<long long>(timeout.count(), 0x7FFFFFFF));
    WaitForSingleObject(native(handle_), ms);
    return poll();
}

exit_status child_process::wait() {
    if (status_ || !started()) return status_.value_or(exit_status{});
    WaitForSingleObject(native(handle_), INFINITE);
    return poll().value_or(exit_status{});
}

// A console child gets Ctrl-Break, which its C runtime reports as SIGBREAK; the child must have
// been started in a process group of its own for that, which start() does.
void child_process::interrupt() {
    // The child's process id doubles as its group id, because it is the first process of its
    // group.
    if (started() && !status_) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(id_));
}

// Unlike interrupt(), this gives the child no chance to clean up. Its exit code becomes 143, while
// kill() leaves 137, so the recorded status shows which of the two was used.
void child_process::terminate() {
    if (started() && !status_) TerminateProcess(native(handle_), 143);
}

void child_process::kill() {
    if (started() && !status_) TerminateProcess(native(handle_), 137);
}

// Windows cannot copy a running process: the body never runs.
exit_status run_in_child(const std::function<int()>&) { return exit_status{true, -1}; }

void end_abruptly() {
    TerminateProcess(GetCurrentProcess(), 137);
    for (;;) {}  // TerminateProcess on the own process does not return
}

int process_id() { return static_cast<int>(GetCurrentProcessId()); }

// Walks a snapshot of all processes to find this one's entry and reads the parent id from it.
// Returns 0 on failure, which parent_watch takes as having no parent to watch.
int parent_process_id() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return static_cast<int>(parent);
}

// Ctrl+C and a termination request reach the C runtime's signal handlers.
void on_termination_request(void (*handler)(int)) {
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
    std::signal(SIGBREAK, handler);
}

void set_thread_name(const char* name) {
    using describe_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up once, at run time, because older Windows versions lack the function; there, naming
    // a thread does nothing.
    static const auto describe = reinterpret_cast<describe_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (describe) describe(GetCurrentThread(), wide(name).c_str());
}

exit_status run_process(const std::vector<std::string>& argv, const spawn_options& options) {
    child_process child;
    if (!child.start(argv, options)) return exit_status{true, -1};
    return child.wait();
}

}  // namespace qm_os

// qmdev-logger-emu: one process emulating data loggers on a loopback address.
#include <cstdio>
#include <cstdlib>

#include "emulator.h"
#include "qm_os/process.h"

namespace {
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop.store(true); }
}  // namespace

int main(int argc, char** argv) {
    qm_emu::options o;
    std::string err = qm_emu::parse_options(argc, argv, o);
    if (err == "help") {
        std::fputs(qm_emu::usage_text(), stdout);
        return 0;
    }
    if (!err.empty()) {
        std::fprintf(stderr, "qmdev-logger-emu: %s\n%s", err.c_str(), qm_emu::usage_text());
        return 2;
    }
    qm_os::on_termination_request(on_signal);
    // Never destroyed: connection threads are detached and may still use it when we leave.
    auto* emu = new qm_emu::emulator(o);
    int rc = emu->run(g_stop);
    std::fflush(nullptr);
    std::_Exit(rc);
}

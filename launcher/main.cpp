// Mivor: hands the command line to the GUI host, lists the app definitions, starts the GUI and
// waits until it has closed.
#include <cstdio>

#include "qm_os/program_arguments.h"
#include "qm_os/sleep.h"
#include "qmdev_gui.h"

int main(int argc, char** argv) {
    // The host keeps the array and reads it again later; it lives until we return.
    qm_os::program_arguments args(argc, argv);
    qmdev_gui_set_init_info(args.count(), args.data(), qm_os::program_instance());

    const int n = qmdev_gui_app_define_cnt();
    for (int i = 0; i < n; ++i) {
        const char* name = "";
        qmdev_gui_app_define_name(i, &name);
        std::printf("dev %d: %s\r\n", i, name ? name : "");
    }
    std::fflush(stdout);

    if (qmdev_gui_app_run("", nullptr) == -3) {
        // The host has written the window layer's reason on standard error just before.
        std::fputs("Mivor: the GUI could not start\n", stderr);
        return 1;
    }

    int closed = 0;
    do {
        qm_os::sleep_for_ms(100);
        qmdev_gui_is_closed(&closed);
    } while (closed == 0);
    return 0;
}

#pragma once
// The launcher's places in the host's sequence: theme, splash, root window, image release.
void qm_gui_register_chrome_hooks();

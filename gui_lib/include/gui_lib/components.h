#pragma once
// Registers everything libQMDevGui holds: its UI hooks, kit contexts and apps. Runs once when
// the library loads; a second call adds nothing.
void qmdev_gui_register_components();

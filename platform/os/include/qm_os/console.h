#pragma once
// What a command-line program asks of its console.

namespace qm_os {

// Standard error is a terminal (not a file or a pipe).
bool stderr_is_terminal();
// Columns of the terminal on standard error; 0 when unknown.
int stderr_columns();

}  // namespace qm_os

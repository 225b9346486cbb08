#pragma once
// The few POSIX calls the shared test sources make, for their Windows build (force-included).
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value);
}

// An empty value removes the variable from the C runtime's environment.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

// Replaces the trailing XXXXXX with a name that does not exist yet and creates that folder.
char* mkdtemp(char* name_template);

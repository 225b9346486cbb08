#pragma once
// The POSIX call the shared test sources make, for their Windows build (force-included):
// replaces the trailing XXXXXX with a name that does not exist yet and creates that folder.
char* mkdtemp(char* name_template);

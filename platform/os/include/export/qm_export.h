/* Symbol export for the shared libraries' C interfaces. A library's own header defines its API
 * macro as QM_EXPORT while the library itself is compiled and as QM_IMPORT for its users. */
#ifndef QM_EXPORT_H
#define QM_EXPORT_H

#if defined(_WIN32)
/* Functions need no dllimport: the import library's thunks reach them, and test programs that
 * link a library's parts statically find them directly. */
#define QM_EXPORT __declspec(dllexport)
#define QM_IMPORT
#elif defined(__GNUC__)
#define QM_EXPORT __attribute__((visibility("default")))
#define QM_IMPORT
#else
#define QM_EXPORT
#define QM_IMPORT
#endif

#endif

/* Symbol export for the shared libraries' C interfaces. A library's own header defines its API
 * macro as QM_EXPORT while the library itself is compiled and as QM_IMPORT for its users. */
#ifndef QM_EXPORT_H
#define QM_EXPORT_H

#if defined(_WIN32)
#define QM_EXPORT __declspec(dllexport)
#define QM_IMPORT __declspec(dllimport)
#elif defined(__GNUC__)
#define QM_EXPORT __attribute__((visibility("default")))
#define QM_IMPORT
#else
#define QM_EXPORT
#define QM_IMPORT
#endif

#endif

/*
 * QUENVAR_API marks the names that the shared library exports: its objects
 * are compiled with hidden visibility, so every name without the mark stays
 * inside it. The static library carries the same marks, which change nothing
 * for a program that links it. The Windows build makes no DLL, so the mark is
 * empty there.
 */
#ifndef QUENVAR_EXPORT_H
#define QUENVAR_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__) || !defined(__GNUC__)
#define QUENVAR_API
#else
#define QUENVAR_API __attribute__((visibility("default")))
#endif

#endif /* QUENVAR_EXPORT_H */

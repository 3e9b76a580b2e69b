// The mark of a function that a library exports. The libraries are
// compiled with hidden visibility ($(CXX_VISIBILITY) in src/Makevars, i.e.
// -fvisibility=hidden with GCC and Clang), so the functions marked with
// VELKOR_EXPORT are the only dynamic symbols each one defines, with any
// linker (GNU ld, lld, the macOS linker). Windows DLLs take their export
// lists from the module definitions src/*-win.def instead, where the mark
// adds nothing.
#ifndef VELKOR_HOST_EXPORT_H
#define VELKOR_HOST_EXPORT_H

#if defined(_WIN32)
#define VELKOR_EXPORT
#else
#define VELKOR_EXPORT __attribute__((visibility("default")))
#endif

#endif

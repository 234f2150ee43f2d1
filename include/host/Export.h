// Symbol visibility for the interfaces that cross library boundaries.
//
// Libraries are built with hidden visibility; every interface class that a
// host or peer compiles against is marked ORQ_INTERFACE so that its type
// identity (dynamic_cast, typeid) is the same in every library of the process.
#pragma once

#if defined(__GNUC__)
#define ORQ_INTERFACE __attribute__((visibility("default")))
#define ORQ_EXPORT __attribute__((visibility("default")))
#define ORQ_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ORQ_INTERFACE
#define ORQ_EXPORT
#define ORQ_PRINTF_FORMAT(fmt, args)
#endif

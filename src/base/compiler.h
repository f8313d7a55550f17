// Compiler attributes we use where the compiler has them: printf-style
// format checks for our own printf-like functions, and no inlining.
#pragma once

#if defined(__GNUC__)
#define QQ_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#define QQ_VPRINTF(fmt_index) __attribute__((format(printf, fmt_index, 0)))
#define QQ_NOINLINE __attribute__((noinline))
#else
#define QQ_PRINTF(fmt_index, first_arg)
#define QQ_VPRINTF(fmt_index)
#define QQ_NOINLINE
#endif

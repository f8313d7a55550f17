// Compiler attributes we use where the compiler has them: printf-style
// format checks for our own printf-like functions.
#pragma once

#if defined(__GNUC__)
#define QQ_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#define QQ_VPRINTF(fmt_index) __attribute__((format(printf, fmt_index, 0)))
#else
#define QQ_PRINTF(fmt_index, first_arg)
#define QQ_VPRINTF(fmt_index)
#endif

// Host services the protocol library relies on. The library only declares them; the host
// application links an implementation (decoding/tavrel_port.cpp).
#ifndef QUORSEL_TAVREL_PORT_H
#define QUORSEL_TAVREL_PORT_H

#include <cstddef>
#include <cstdint>

// printf-style; the formatted text is cut at 255 characters and written as one debug message.
void tavrel_log(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void *tavrel_malloc(size_t size);
void tavrel_free(void *ptr);
uint64_t tavrel_get_ms(void);
void tavrel_lock(void);
void tavrel_unlock(void);

#endif

/*
 * What mini_pkcs11.dll's C_Sign gives for an input, for the test host to
 * compare with: `size` bytes, each a byte of the input (cycled) mixed with
 * its position, so that a lost, shortened or misplaced input shows.
 */
#ifndef MINI_PKCS11_H
#define MINI_PKCS11_H

#include <stdint.h>

static inline void MiniSignature(const unsigned char* input, uint32_t length, unsigned char* out,
                                 uint32_t size) {
    uint32_t i;
    for (i = 0; i < size; ++i) {
        out[i] = (unsigned char)((length == 0 ? 0u : input[i % length]) ^ (i * 31u + length));
    }
}

#endif

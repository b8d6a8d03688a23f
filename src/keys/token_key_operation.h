// The token key operation shared by VESK_Sign, VESK_PrivateDecrypt,
// VESK_PublicEncrypt and the token route of VESK_Verify: connect, select the
// key, open its container, make the one RSA call, disconnect.
#pragma once

#include <cstdint>

#include "vesk.h"
#include "ztkey_lib.h"

namespace vesk {

// ZT_RSASign, ZT_RSADecrypt and ZT_RSAEncrypt share this form.
// In the token library's calling convention.
using TokenRsaCall = int32_t(ZT_CALL*)(ZT_HANDLE container, const unsigned char* input,
                                       uint32_t inputLength, unsigned char* output,
                                       uint32_t* outputLength, uint32_t keyType);

// The key type with the full-block flag added for a whole 1024- or 2048-bit
// block (input length 128 or 256).
uint32_t WithFullBlockFlag(uint32_t keyType, uint32_t inputLength) noexcept;

// 0; -6 bad argument or connect failed; -3 container not opened; -7 the
// token refused the operation. `fullBlock` says whether the flag applies.
int32_t RunTokenKeyOperation(VESK_HANDLE handle, const char* keyName, TokenRsaCall call,
                             bool fullBlock, const unsigned char* input, uint32_t inputLength,
                             unsigned char* output, uint32_t* outputLength) noexcept;

}  // namespace vesk

/*
 * ztkey_lib: the token library that vesk_rq_dll calls for every token
 * operation. Two implementations exist: the PKCS#11 bridge (the real one)
 * and an in-memory recording fake for tests.
 *
 * Conventions shared by every function:
 *  - the result is 0 for success; any other value is failure and carries
 *    no further meaning for the caller;
 *  - handles (connection, container, file) are 32-bit values written
 *    through an out-pointer; 0 is never a valid handle;
 *  - a length cell points to a 32-bit length: capacity on the way in,
 *    bytes written on the way out;
 *  - key type: 1 exchange key, 2 signature key; RSA operations may carry
 *    ZT_FULL_BLOCK (0x100), meaning the input is one whole modulus-size
 *    block to be processed raw (no padding);
 *  - PINs are byte strings given by pointer and length, not NUL-terminated.
 *
 * Forms this header fixes where callers might expect otherwise:
 *  - ZT_GenRandom takes (connection, buffer, byte count);
 *  - ZT_ReadCert takes a length cell, so that a caller can learn a
 *    certificate's size: a buffer too small is refused and the cell then
 *    holds the size needed.
 */
#ifndef ZTKEY_LIB_H
#define ZTKEY_LIB_H

#include <stdint.h>

/*
 * ZT_CALL is the token library's calling convention, which the token
 * library's maker fixes: on 32-bit Windows cdecl, or stdcall when
 * ZTKEY_STDCALL is defined (the CMake option of that name defines it and
 * builds an import library with the matching names). 64-bit Windows has one
 * convention. ZT_API, which begins every declaration below, carries it, so
 * C++ definitions take it from these declarations. Windows lists the
 * exports in a .def file.
 */
#if defined(_WIN32)
#if defined(ZTKEY_STDCALL) && (defined(_M_IX86) || defined(__i386__))
#define ZT_CALL __stdcall
#else
#define ZT_CALL __cdecl
#endif
#define ZT_API ZT_CALL
#elif defined(ZTKEY_BUILDING)
#define ZT_CALL
#define ZT_API __attribute__((visibility("default")))
#else
#define ZT_CALL
#define ZT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ZT_HANDLE;

#define ZT_KEY_EXCHANGE 1u
#define ZT_KEY_SIGNATURE 2u
#define ZT_FULL_BLOCK 0x100u

#define ZT_CONTAINER_CREATE 1u
#define ZT_CONTAINER_OPEN 2u

#define ZT_FILE_CREATE 5u
#define ZT_FILE_OPEN 9u

#define ZT_PIN_SO 1u
#define ZT_PIN_USER 2u

#define ZT_PARAM_SERIAL 3u
#define ZT_SLOT_COUNT 8u
#define ZT_SERIAL_MAX 20u

/*
 * Parameters of ZT_FormatDidu: 84 bytes, byte-exact, numbers little-endian,
 * texts NUL-padded.
 */
#pragma pack(push, 1)
typedef struct FormatParams {
    char label[17];         /* offset 0 */
    uint8_t keyValue[8];    /* offset 17 */
    char soPin[17];         /* offset 25 */
    char userPin[17];       /* offset 42 */
    uint8_t zero;           /* offset 59 */
    uint32_t value60;       /* offset 60 */
    uint32_t soPinLength;   /* offset 64 */
    uint32_t userPinLength; /* offset 68 */
    uint32_t value72;       /* offset 72 */
    uint32_t value76;       /* offset 76 */
    uint32_t value80;       /* offset 80 */
} FormatParams;
#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(FormatParams) == 84, "FormatParams is 84 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(FormatParams) == 84, "FormatParams is 84 bytes");
#endif

/* state: 8 bytes, byte i is '1' when a token is in slot i. */
ZT_API int32_t ZT_GetDevState(char* state, uint32_t* length);
ZT_API int32_t ZT_ConnectDidu(uint32_t slot, ZT_HANDLE* connection);
ZT_API int32_t ZT_DisconnectDidu(ZT_HANDLE connection);
ZT_API int32_t ZT_SetDiduParam(ZT_HANDLE connection, uint32_t id, const void* value,
                               uint32_t length, uint32_t reserved);
/* id ZT_PARAM_SERIAL: the token's serial number, at most 20 bytes. */
ZT_API int32_t ZT_GetDiduParam(ZT_HANDLE connection, uint32_t id, void* buffer, uint32_t* length,
                               uint32_t reserved);

/* mode 1 creates (refused when the name exists), 2 opens (refused when it
 * does not). */
ZT_API int32_t ZT_CreateContainer(ZT_HANDLE connection, const char* name, ZT_HANDLE* container,
                                  uint32_t mode);
ZT_API int32_t ZT_GenRandom(ZT_HANDLE connection, unsigned char* buffer, uint32_t count);

ZT_API int32_t ZT_RSASign(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                          unsigned char* output, uint32_t* outputLength, uint32_t keyType);
ZT_API int32_t ZT_RSADecrypt(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                             unsigned char* output, uint32_t* outputLength, uint32_t keyType);
ZT_API int32_t ZT_RSAEncrypt(ZT_HANDLE container, const unsigned char* input, uint32_t inputLength,
                             unsigned char* output, uint32_t* outputLength, uint32_t keyType);
/* DER RSAPublicKey (PKCS #1) of the container's key. */
ZT_API int32_t ZT_ReadRSAPubKey(ZT_HANDLE container, unsigned char* buffer, uint32_t* length,
                                uint32_t keyType);
/* DER RSAPublicKey and RSAPrivateKey (PKCS #1); replaces a key of that type. */
ZT_API int32_t ZT_WriteRSAKey(ZT_HANDLE container, const unsigned char* publicDer,
                              uint32_t publicLength, const unsigned char* privateDer,
                              uint32_t privateLength, uint32_t keyType);
ZT_API int32_t ZT_GenRSAKey(ZT_HANDLE container, uint32_t keyType);

ZT_API int32_t ZT_VerifyPin(ZT_HANDLE connection, const char* pin, uint32_t pinLength,
                            uint32_t pinType);
ZT_API int32_t ZT_ChangePin(ZT_HANDLE connection, const char* oldPin, uint32_t oldLength,
                            const char* newPin, uint32_t newLength, uint32_t pinType);
ZT_API int32_t ZT_UnlockPin(ZT_HANDLE connection, const char* soPin, uint32_t soLength,
                            const char* newUserPin, uint32_t newLength, uint32_t reserved);

/* file ids 1 to 3; mode 5 creates (refused when the file exists), 9 opens
 * (refused when it does not). The file handle serves the next read or
 * write within the same connection. */
ZT_API int32_t ZT_CreateUserFile(ZT_HANDLE connection, uint32_t fileId, uint32_t size,
                                 uint32_t mode, ZT_HANDLE* file);
ZT_API int32_t ZT_ReadUserFile(ZT_HANDLE file, unsigned char* buffer, uint32_t* length);
ZT_API int32_t ZT_WriteUserFile(ZT_HANDLE file, const unsigned char* data, uint32_t length);

ZT_API int32_t ZT_ReadCert(ZT_HANDLE container, unsigned char* buffer, uint32_t* length,
                           uint32_t keyType);
ZT_API int32_t ZT_WriteCert(ZT_HANDLE container, const unsigned char* certificate, uint32_t length,
                            uint32_t keyType);

ZT_API int32_t ZT_FormatDidu(ZT_HANDLE connection, const FormatParams* params);
/* Erases every object of the token. */
ZT_API int32_t ZT_BlankDidu(ZT_HANDLE connection);

#ifdef __cplusplus
}
#endif

#endif /* ZTKEY_LIB_H */

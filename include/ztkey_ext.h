/*
 * ztkey_ext: what the token library offers beyond the ZT_ functions, for
 * tools that manage a token rather than use it: listing containers,
 * deleting keys, certificates and containers, and saying why no token can
 * be reached. vesk_rq_dll never calls these.
 *
 * The conventions of ztkey_lib.h hold: 0 is success, any other result is
 * failure; handles are those of the ZT_ functions; a length cell is the
 * capacity on the way in and the bytes written on the way out, and a
 * buffer too small is refused with the size needed left in the cell.
 */
#ifndef ZTKEY_EXT_H
#define ZTKEY_EXT_H

#include <stdint.h>

#include "ztkey_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What ZTX_Diagnose finds between the caller and the token of a slot
 * index, in the order it looks. */
#define ZTX_STATUS_OK 0u
#define ZTX_STATUS_MODULE_NOT_LOADABLE 1u /* no such file, or not a library */
#define ZTX_STATUS_NOT_A_MODULE 2u        /* a library without C_GetFunctionList */
#define ZTX_STATUS_MODULE_FAILED 3u       /* the module refused to initialise */
#define ZTX_STATUS_NO_SLOT 4u             /* the module offers no slot (no reader) */
#define ZTX_STATUS_NO_TOKEN 5u            /* slots, but no token in any */
#define ZTX_STATUS_NOT_INITIALIZED 6u     /* tokens, none initialised */
#define ZTX_STATUS_NO_SUCH_SLOT 7u        /* initialised tokens, none at this index */

/* status: one of ZTX_STATUS_*. detail (may be null: then only the length needed is set): a
 * NUL-terminated line for a person, such as the module's path and the
 * loader's message. Needs no connection and changes nothing. */
ZT_API int32_t ZTX_Diagnose(uint32_t slot, uint32_t* status, char* detail, uint32_t* length);

/* The names of the token's containers, each followed by a NUL, sorted by
 * byte value. A token without containers gives length 0. */
ZT_API int32_t ZTX_ListContainers(ZT_HANDLE connection, char* names, uint32_t* length);

/* The names under which key pairs that other tools put on the token open
 * as containers (their label, or the hex of their CKA_ID when the label is
 * not one pair's alone), each followed by a NUL, sorted. A token library
 * that knows no such pairs gives length 0. Before a login a token may hide
 * them. */
ZT_API int32_t ZTX_ListForeignPairs(ZT_HANDLE connection, char* names, uint32_t* length);

/* Destroy the container's key pair, or certificate, of one key type (1 or
 * 2). Refused when there is none, and without the user PIN verified. */
ZT_API int32_t ZTX_DeleteKey(ZT_HANDLE container, uint32_t keyType);
ZT_API int32_t ZTX_DeleteCert(ZT_HANDLE container, uint32_t keyType);

/* Destroys a container with its keys and certificates; the data files
 * stay. Refused when it does not exist, and without the user PIN
 * verified. Handles already open on it fail from then on. */
ZT_API int32_t ZTX_DeleteContainer(ZT_HANDLE connection, const char* name);

/* ZTX_PinState flags. */
#define ZTX_PIN_USER_LOCKED 0x01u    /* the user PIN is refused until an unlock */
#define ZTX_PIN_USER_COUNT_LOW 0x02u /* the token's own counter: a wrong PIN was given */
#define ZTX_PIN_USER_FINAL_TRY 0x04u /* the token's own counter: one try left */
#define ZTX_PIN_SO_LOCKED 0x08u      /* the SO PIN is locked */
#define ZTX_PIN_LIBRARY_COUNTS                             \
    0x10u /* the token library counts wrong user PINs (the \
             token has no counter of its own); an unlock   \
             resets its count */

/* The PINs' state as far as it can be known without trying one: the
 * token's flags, and the token library's own count where it keeps one.
 * flags: ZTX_PIN_* bits. wrong: wrong user PINs in a row that the library
 * counted (0 where it does not count). limit: the library's limit (0 where
 * it does not count). A token that keeps its own counter without flags (a
 * TPM's dictionary-attack protection) shows nothing here until it refuses
 * a PIN as locked. Any pointer may be null. Changes nothing. */
ZT_API int32_t ZTX_PinState(ZT_HANDLE connection, uint32_t* flags, uint32_t* wrong,
                            uint32_t* limit);

#ifdef __cplusplus
}
#endif

#endif /* ZTKEY_EXT_H */

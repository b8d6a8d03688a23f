/*
 * vesk_rq_dll: a host application's interface to a USB cryptographic token.
 *
 * Call VESK_Initialize first, then any other export with the handle it gave,
 * in any order, and VESK_Finalize last. Every export that reaches the token
 * connects, does its work and disconnects within the one call; nothing but
 * the handle outlives a call. Every export returns 0 for success or a small
 * negative code naming the step that failed (see each export).
 *
 * Key names have the form CONTAINER.SUFFIX: the container is the text
 * before the first '.', at most 255 bytes; the suffix ".sig" exactly selects
 * the container's signature key, any other suffix its exchange key.
 *
 * Bad arguments: a null handle, a null pointer where the export would use
 * it, a key name without '.' or with a container part of 256 bytes or more
 * are refused before the token is touched, with the code the export gives
 * for a failed connection: -1 for VESK_Initialize, -2 for VESK_GetPublicKey,
 * -6 for every other export. Reserved arguments are never read.
 *
 * Length cells point to a 32-bit length: capacity in, bytes written out.
 */
#ifndef VESK_H
#define VESK_H

#include <stdint.h>

#if defined(_WIN32)
/* The Windows build gives the exports and their ordinals in a .def file. */
#define VESK_API
#elif defined(VESK_BUILDING)
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *VESK_HANDLE;

/* Return codes. Their meaning depends on the export, as each comment says. */
#define VESK_OK 0
#define VESK_E_NO_TOKEN (-1)           /* VESK_Initialize: no usable token */
#define VESK_E_CONNECT_PUBKEY (-2)     /* VESK_GetPublicKey: connect failed */
#define VESK_E_CONTAINER (-3)          /* the key container could not be opened */
#define VESK_E_PUBKEY_READ (-4)        /* VESK_GetPublicKey: the token gave no key */
#define VESK_E_PUBKEY_DER (-5)         /* VESK_GetPublicKey: the key did not convert */
#define VESK_E_FAILED (-6)             /* connect failed, or the request was refused */
#define VESK_E_OPERATION (-7)          /* the token operation failed */
#define VESK_E_FILE_OPEN (-7)          /* VESK_ReadData, VESK_SetPublicKeyCert: file open */
#define VESK_E_INDEX_READ (-8)         /* VESK_SetPublicKeyCert: index read failed */
#define VESK_E_FORMAT_SO_PIN (-7)      /* VESK_Format: SO PIN refused, nothing changed */
#define VESK_E_FORMAT_BLANK (-8)       /* VESK_Format: blanking failed */
#define VESK_E_FORMAT_FORMAT (-9)      /* VESK_Format: formatting failed */
#define VESK_E_FORMAT_USER_PIN (-10)   /* VESK_Format: new user PIN refused */
#define VESK_E_FORMAT_CONTAINER (-11)  /* VESK_Format: container "0" not created */
#define VESK_E_FORMAT_INDEX (-12)      /* VESK_Format: index file not created */
#define VESK_E_FORMAT_INDEX_WRITE (-13) /* VESK_Format: index record not written */

/*
 * RSA key records. Numbers are unsigned big-endian, right-aligned in their
 * fields (leading bytes zero). `bits` is in host byte order.
 */
#pragma pack(push, 1)
typedef struct RsaPublicKeyRecord {
    uint32_t bits;                    /* offset 0 */
    unsigned char modulus[256];       /* offset 4: n */
    unsigned char publicExponent[256]; /* offset 260: e */
} RsaPublicKeyRecord;

typedef struct RsaPrivateKeyRecord {
    uint32_t bits;                     /* offset 0 */
    unsigned char modulus[256];        /* offset 4: n */
    unsigned char publicExponent[256]; /* offset 260: e */
    unsigned char privateExponent[256]; /* offset 516: d */
    unsigned char prime1[128];         /* offset 772: p */
    unsigned char prime2[128];         /* offset 900: q */
    unsigned char exponent1[128];      /* offset 1028: d mod (p-1) */
    unsigned char exponent2[128];      /* offset 1156: d mod (q-1) */
    unsigned char coefficient[128];    /* offset 1284: q^-1 mod p */
} RsaPrivateKeyRecord;
#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(RsaPublicKeyRecord) == 516, "RsaPublicKeyRecord is 516 bytes");
static_assert(sizeof(RsaPrivateKeyRecord) == 1412, "RsaPrivateKeyRecord is 1412 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(RsaPublicKeyRecord) == 516, "RsaPublicKeyRecord is 516 bytes");
_Static_assert(sizeof(RsaPrivateKeyRecord) == 1412, "RsaPrivateKeyRecord is 1412 bytes");
#else
typedef char vesk_public_record_size_check[(sizeof(RsaPublicKeyRecord) == 516) ? 1 : -1];
typedef char vesk_private_record_size_check[(sizeof(RsaPrivateKeyRecord) == 1412) ? 1 : -1];
#endif

/* 3010. Finds the first slot (0 to 7) holding a token and makes a handle.
 * 0, or -1: no token, device state unreadable, connect failed, no memory,
 * or a null handle pointer. */
VESK_API int32_t VESK_Initialize(VESK_HANDLE *handle);
/* 3011. Releases the handle; a null handle is accepted. Always 0. */
VESK_API int32_t VESK_Finalize(VESK_HANDLE handle);

/* 3012. The token generates a key pair in the container of keyName.
 * 0; -3 container not opened; -6 connect or generation failed. */
VESK_API int32_t VESK_GenerateKeyPair(VESK_HANDLE handle, const char *keyName);
/* 3013. Imports a key pair. 0; -3 container not opened; -6 connect failed,
 * a null key, the record did not convert (a field all zero), or the write
 * was refused. */
VESK_API int32_t VESK_SetKeyPair(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                                 const RsaPrivateKeyRecord *key);
/* 3014. Reads a public key into *key; bits is the modulus's size class
 * (512, 1024 or 2048). 0; -2 connect failed or a null key; -3 container
 * not opened; -4 key not read; -5 key did not convert. *key is untouched
 * on -2, -3 and -4. */
VESK_API int32_t VESK_GetPublicKey(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                                   RsaPublicKeyRecord *key);
/* 3015. Token public-key operation. 0; -3 container not opened; -6 connect
 * failed, or a null input, output or outputLength (refused before the
 * token is touched); -7 the token refused the operation. */
VESK_API int32_t VESK_PublicEncrypt(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                                    const void *reserved2, const unsigned char *input,
                                    uint32_t inputLength, unsigned char *output,
                                    uint32_t *outputLength);
/* 3016. Token private-key decryption. Codes and null pointers as
 * VESK_PublicEncrypt. */
VESK_API int32_t VESK_PrivateDecrypt(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                                     const unsigned char *input, uint32_t inputLength,
                                     unsigned char *output, uint32_t *outputLength);
/* 3017. Token private-key signature. Codes and null pointers as
 * VESK_PublicEncrypt. */
VESK_API int32_t VESK_Sign(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                           const unsigned char *input, uint32_t inputLength,
                           unsigned char *output, uint32_t *outputLength);
/* 3018. Applies a public key: with keyName, the token's (as
 * VESK_PublicEncrypt); with a null keyName and a key record, in software
 * without a token: *outputLength is set to 128 and 128 bytes of the block
 * are written. Software route: 0; -6 record did not convert, its DER
 * would exceed 300 bytes, or a null input, output or outputLength; -7 the
 * input was refused (wrong length for the key's size class, or not below
 * the modulus), output untouched. A null keyName with a null key is
 * refused with -6 without touching the token. */
VESK_API int32_t VESK_Verify(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                             const RsaPublicKeyRecord *key, const unsigned char *input,
                             uint32_t inputLength, unsigned char *output,
                             uint32_t *outputLength);
/* 3019, 3020, 3025, 3026, 3027, 3030: one function under six names; reads
 * no argument, touches no token, returns 0. */
VESK_API int32_t VESK_Encrypt(void);
VESK_API int32_t VESK_Decrypt(void);

/* 3021. Presents the user PIN (at most 64 bytes). 0 or -6. */
VESK_API int32_t VESK_VerifyPin(VESK_HANDLE handle, uint32_t reserved, const char *pin,
                                uint32_t pinLength);
/* 3022. Changes the user PIN. 0 or -6. */
VESK_API int32_t VESK_ChangePin(VESK_HANDLE handle, uint32_t reserved, const char *oldPin,
                                uint32_t oldLength, const char *newPin, uint32_t newLength);
/* 3023. Sets a new user PIN on the authority of the SO PIN. 0 or -6. */
VESK_API int32_t VESK_UnblockPin(VESK_HANDLE handle, const char *soPin, uint32_t soLength,
                                 const char *newUserPin, uint32_t newLength);
/* 3024. Fills buffer with count random bytes. 0; -6 connect; -7 refused. */
VESK_API int32_t VESK_GenerateRandomBytes(VESK_HANDLE handle, unsigned char *buffer,
                                          uint32_t count);
VESK_API int32_t VESK_GenerateSessionKey(void);
VESK_API int32_t VESK_GetKeyStatus(void);
VESK_API int32_t VESK_DeleteKey(void);

/* 3028. Writes a whole data file: "file_CSP", "NOTES_ID" or "NOTES_DATA".
 * Writing "file_CSP" (the container index) creates every container it
 * lists. 0 or -6. */
VESK_API int32_t VESK_WriteData(VESK_HANDLE handle, const char *fileName,
                                const unsigned char *data, uint32_t length);
/* 3029. Reads a data file into buffer (*length: capacity in, bytes out).
 * 0; -6 bad name, connect or read failed; -7 the file could not be opened. */
VESK_API int32_t VESK_ReadData(VESK_HANDLE handle, const char *fileName,
                               unsigned char *buffer, uint32_t *length);
VESK_API int32_t VESK_C_Digest(void);

/* 3031. Stores a certificate in the container that the index lists for
 * keyName. 0; -3 container not opened (also when not listed); -6 connect
 * or write failed; -7 index file not opened; -8 index not read. */
VESK_API int32_t VESK_SetPublicKeyCert(VESK_HANDLE handle, const char *keyName,
                                       const unsigned char *certificate, uint32_t length);
/* 3032. Reads a certificate from container "0" (*length: capacity in,
 * bytes out). 0; -3 container not opened; -6 connect or read failed. */
VESK_API int32_t VESK_GetPublicKeyCert(VESK_HANDLE handle, const char *keyName,
                                       unsigned char *buffer, uint32_t *length);

/* 3034. Creates a container with this exact name. 0; -6 connect; -7 refused. */
VESK_API int32_t VESK_CreateContainer(VESK_HANDLE handle, const char *containerName);
/* 3035. Reads the token's serial number into serial (at least 20 bytes).
 * 0; -6 connect failed; -7 the token did not give it. */
VESK_API int32_t VESK_GetICSN(VESK_HANDLE handle, unsigned char *serial);
/* 3036. Resets the token: fixed SO PIN checked, blanked, formatted with
 * fixed label and PINs, container "0" and the first index created.
 * 0; the code of VESK_Initialize; -6 to -13 (VESK_E_FORMAT_*). */
VESK_API int32_t VESK_Format(void);

#ifdef __cplusplus
}
#endif

#endif /* VESK_H */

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

/*
 * VESK_CALL is the exports' calling convention: cdecl on Windows, on x86
 * and x64 alike, and not selectable. Six exports are one function under six
 * names that reads no argument, which only a caller-cleans convention makes
 * safe. A host that resolves exports with GetProcAddress puts it in its
 * pointer types:  typedef int32_t (VESK_CALL *SignFn)(VESK_HANDLE, ...);
 * VESK_API, which begins every declaration below, carries it too. Windows
 * names the exports and their ordinals in a .def file.
 */
#if defined(_WIN32)
#define VESK_CALL __cdecl
#define VESK_API VESK_CALL
#elif defined(VESK_BUILDING)
#define VESK_CALL
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_CALL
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

/* ---------------------------------------------------------------------
 * Start and stop
 * ------------------------------------------------------------------- */

/* 3010. Finds the first slot (0 to 7) that holds a token, connects to it
 * once to set a token parameter, and makes a handle for that slot.
 *   handle  out: receives the new handle; untouched on failure.
 * 0; -1 no token in slots 0 to 7, the device state could not be read, the
 * connection to the first token failed, no memory, or a null handle. */
VESK_API int32_t VESK_Initialize(VESK_HANDLE *handle);

/* 3011. Releases a handle from VESK_Initialize; a null handle is accepted.
 * Makes no token call. Always 0. */
VESK_API int32_t VESK_Finalize(VESK_HANDLE handle);

/* ---------------------------------------------------------------------
 * Keys. keyName selects container and key (see the top of this file).
 * ------------------------------------------------------------------- */

/* 3012. The token generates a key pair (of its own choice of size) for
 * keyName's key.
 *   keyName  in.
 * 0; -3 the container does not exist or could not be opened; -6 connect
 * failed, bad key name, or the token refused to generate. */
VESK_API int32_t VESK_GenerateKeyPair(VESK_HANDLE handle, const char *keyName);

/* 3013. Imports a key pair for keyName's key, replacing one of that type.
 *   keyName  in;  reserved  not read;
 *   key      in: the private key record; its first 516 bytes are the
 *            public key. Only read.
 * 0; -3 container not opened; -6 connect failed, bad key name, null key,
 * a field of the record all zero, or the token refused the key. */
VESK_API int32_t VESK_SetKeyPair(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                                 const RsaPrivateKeyRecord *key);

/* 3014. Reads keyName's public key.
 *   keyName  in;  reserved  not read;
 *   key      out: modulus and publicExponent right-aligned; bits is the
 *            modulus's size class: 512 (up to 64 bytes), 1024 (up to 128),
 *            2048 (up to 256).
 * 0; -2 connect failed, bad key name or null key; -3 container not opened;
 * -4 the token gave no key; -5 the key did not convert. *key is untouched
 * on -2, -3 and -4. */
VESK_API int32_t VESK_GetPublicKey(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                                   RsaPublicKeyRecord *key);

/* 3015. The token applies keyName's public key to input.
 *   keyName       in;  reserved, reserved2  not read;
 *   input         in, inputLength bytes. A length of 128 or 256 is one
 *                 whole block, processed raw; other lengths are padded by
 *                 the token (PKCS #1 v1.5 with the PKCS#11 token library).
 *   output        out;  outputLength  in: capacity, out: bytes written.
 * 0; -3 container not opened; -6 connect failed, bad key name, or a null
 * input, output or outputLength (refused before the token is touched);
 * -7 the token refused the operation (wrong length, buffer too small, no
 * such key). After a failure, output and *outputLength are unspecified. */
VESK_API int32_t VESK_PublicEncrypt(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                                    const void *reserved2, const unsigned char *input,
                                    uint32_t inputLength, unsigned char *output,
                                    uint32_t *outputLength);

/* 3016. The token decrypts input with keyName's private key (the user PIN
 * must have been verified). Never treated as a whole raw block by length.
 * Arguments, codes and null pointers as VESK_PublicEncrypt. */
VESK_API int32_t VESK_PrivateDecrypt(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                                     const unsigned char *input, uint32_t inputLength,
                                     unsigned char *output, uint32_t *outputLength);

/* 3017. The token signs input with keyName's private key (the user PIN
 * must have been verified). A 128- or 256-byte input is signed raw as one
 * whole block (the host pads); other inputs, such as a DigestInfo, get
 * PKCS #1 v1.5 padding from the token. Arguments, codes and null pointers
 * as VESK_PublicEncrypt. */
VESK_API int32_t VESK_Sign(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                           const unsigned char *input, uint32_t inputLength,
                           unsigned char *output, uint32_t *outputLength);

/* 3018. Applies a public key to a block and hands back the result; judging
 * the block (padding, digest) is the host's task.
 * With keyName: the token's key, exactly as VESK_PublicEncrypt; key is not
 * read.
 * With a null keyName and a key record: in software, no token and no
 * handle needed (handle may be null):
 *   key           in: the public key record.
 *   input         in: exactly 64, 128 or 256 bytes for a modulus of up to
 *                 64, 128 or 256 bytes; read as a number below the modulus.
 *   output        out: 128 bytes, the most significant 128 of a 256-byte
 *                 block, or a 64-byte block followed by 64 zero bytes.
 *   outputLength  out: set to 128.
 *   0; -6 null input, output or outputLength, a field of the record all
 *   zero, or a record whose DER exceeds 300 bytes (an exponent of more than
 *   about 30 bytes with a 2048-bit modulus); -7 the input was refused
 *   (wrong length for the key's size class, or not below the modulus) and
 *   output is untouched.
 * With neither keyName nor key: -6, no token call. */
VESK_API int32_t VESK_Verify(VESK_HANDLE handle, const char *keyName, uint32_t reserved,
                             const RsaPublicKeyRecord *key, const unsigned char *input,
                             uint32_t inputLength, unsigned char *output,
                             uint32_t *outputLength);

/* 3019, 3020, 3025, 3026, 3027, 3030: one function under six names, kept
 * for hosts that link them. It reads no argument (hosts may pass any),
 * touches no token and returns 0. */
VESK_API int32_t VESK_Encrypt(void);
VESK_API int32_t VESK_Decrypt(void);

/* ---------------------------------------------------------------------
 * PINs. The login they make lasts for the process, across calls.
 * ------------------------------------------------------------------- */

/* 3021. Presents the user PIN.
 *   reserved  not read;  pin  in, pinLength bytes (at most 64; need not be
 *   NUL-terminated).
 * 0; -6 connect failed, PIN refused or locked, null pin, or a PIN longer
 * than 64 bytes (no token call). */
VESK_API int32_t VESK_VerifyPin(VESK_HANDLE handle, uint32_t reserved, const char *pin,
                                uint32_t pinLength);

/* 3022. Changes the user PIN; the old PIN travels in the request.
 *   reserved  not read;  oldPin, newPin  in, with their lengths.
 * 0; -6 connect failed, old PIN refused, or a null PIN. */
VESK_API int32_t VESK_ChangePin(VESK_HANDLE handle, uint32_t reserved, const char *oldPin,
                                uint32_t oldLength, const char *newPin, uint32_t newLength);

/* 3023. Sets a new user PIN (and lifts a lock) on the authority of the
 * security officer's PIN.
 *   soPin, newUserPin  in, with their lengths.
 * 0; -6 connect failed, SO PIN refused (no unlock is then attempted), the
 * unlock refused, or a null PIN. */
VESK_API int32_t VESK_UnblockPin(VESK_HANDLE handle, const char *soPin, uint32_t soLength,
                                 const char *newUserPin, uint32_t newLength);

/* 3024. Fills buffer with count random bytes from the token.
 *   buffer  out, count bytes (may be null when count is 0).
 * 0; -6 connect failed or a null buffer; -7 the token refused. */
VESK_API int32_t VESK_GenerateRandomBytes(VESK_HANDLE handle, unsigned char *buffer,
                                          uint32_t count);
VESK_API int32_t VESK_GenerateSessionKey(void);
VESK_API int32_t VESK_GetKeyStatus(void);
VESK_API int32_t VESK_DeleteKey(void);

/* ---------------------------------------------------------------------
 * Data files: "file_CSP" (the container index), "NOTES_ID", "NOTES_DATA".
 * Names are compared exactly, case included.
 *
 * The container index, file_CSP, is 956 bytes, numbers little-endian:
 *   0     magic 0xA1A2A3A4 (not checked);
 *   4 + 136*i, i = 0..6: entry i: 32-bit value, byte, 3 bytes, two 32-bit
 *         values (carried as the host writes them), then at entry offset
 *         16 a 120-byte NUL-terminated container name ("" = empty entry).
 * ------------------------------------------------------------------- */

/* 3028. Writes a whole data file, creating it at its first write.
 *   fileName  in;  data  in, length bytes (may be null when length is 0).
 * Writing file_CSP also asks the token to create every container that the
 * written index names (existing ones are left as they are), even if the
 * write itself fails. Of a file_CSP shorter than 956 bytes, entries not
 * wholly present count as empty; a name with no NUL in its field is
 * skipped; bytes past 956 are written but not read as index.
 * 0; -6 unknown name, connect failed, file neither created nor opened, the
 * write failed, or a null fileName or data. */
VESK_API int32_t VESK_WriteData(VESK_HANDLE handle, const char *fileName,
                                const unsigned char *data, uint32_t length);

/* 3029. Reads a whole data file.
 *   fileName  in;  buffer  out;  length  in: capacity, out: bytes read.
 * 0; -6 unknown name, connect failed, the read failed (also a buffer too
 * small for the file), or a null fileName, buffer or length; -7 the file
 * does not exist or could not be opened. */
VESK_API int32_t VESK_ReadData(VESK_HANDLE handle, const char *fileName,
                               unsigned char *buffer, uint32_t *length);
VESK_API int32_t VESK_C_Digest(void);

/* ---------------------------------------------------------------------
 * Certificates. ".sig" anywhere in keyName selects the signature key's
 * certificate, else the exchange key's.
 * ------------------------------------------------------------------- */

/* 3031. Stores a certificate in the container that the index (file_CSP)
 * lists for keyName's container part (at most 127 bytes).
 *   keyName  in;  certificate  in, length bytes.
 * 0; -3 the container could not be opened (also when the index does not
 * list it); -6 connect failed, the write failed, bad key name or a null
 * certificate; -7 the index file could not be opened; -8 the index could
 * not be read. */
VESK_API int32_t VESK_SetPublicKeyCert(VESK_HANDLE handle, const char *keyName,
                                       const unsigned char *certificate, uint32_t length);

/* 3032. Reads a certificate from container "0", the one the format makes;
 * keyName's container part is not used.
 *   keyName  in;  buffer  out;  length  in: capacity, out: bytes written
 *   (with the PKCS#11 token library, a buffer too small gives -6 and
 *   *length the size needed).
 * 0; -3 container "0" not opened; -6 connect failed, no such certificate,
 * the read failed, or a null keyName, buffer or length. */
VESK_API int32_t VESK_GetPublicKeyCert(VESK_HANDLE handle, const char *keyName,
                                       unsigned char *buffer, uint32_t *length);

/* ---------------------------------------------------------------------
 * Token
 * ------------------------------------------------------------------- */

/* 3034. Creates a container with exactly this name (no key-name rule).
 *   containerName  in.
 * 0; -6 connect failed or a null name; -7 refused (it exists already). */
VESK_API int32_t VESK_CreateContainer(VESK_HANDLE handle, const char *containerName);

/* 3035. Reads the token's serial number.
 *   serial  out: at least 20 bytes; the serial is not NUL-terminated when
 *           it fills all 20, so zero the buffer first.
 * 0; -6 connect failed or a null serial; -7 the token did not give it. */
VESK_API int32_t VESK_GetICSN(VESK_HANDLE handle, unsigned char *serial);

/* 3036. Resets the first token found, in a fixed order: checks the SO PIN
 * "482916" (nothing changes before it is accepted), erases everything,
 * formats with label "AAQF_JEOSMMS", SO PIN "482916" and user PIN "7395",
 * verifies the new user PIN, creates container "0" and writes the first
 * index, which lists "0" in entry 1. Takes no handle.
 * 0; -1 no token (the code of VESK_Initialize); -6 connect failed;
 * -7 SO PIN refused; -8 erase failed; -9 format failed; -10 new user PIN
 * refused; -11 container "0" not created; -12 index file not created;
 * -13 index not written. */
VESK_API int32_t VESK_Format(void);

#ifdef __cplusplus
}
#endif

#endif /* VESK_H */

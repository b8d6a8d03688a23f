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
 *
 * Threads: the library keeps no state of its own and only reads the
 * handle, so any export may be called from several threads at once, with
 * one handle or several; each call opens its own connection. Only
 * VESK_Finalize must not overlap a call that uses the same handle. Whether
 * the token serves two connections at once is the token library's matter
 * (the PKCS#11 one runs key operations and reads on one token at once, and
 * PIN calls, formats and writes one at a time). A login (see PINs) belongs
 * to the token, so it is shared by every thread.
 *
 * The token library (libztkey_lib.so over PKCS#11) reads, at its first call
 * in the process:
 *   ZTKEY_PKCS11_MODULE  the PKCS#11 module to load (default SoftHSM2's,
 *                        /usr/lib/softhsm/libsofthsm2.so);
 *   ZTKEY_RSA_BITS       the size of keys VESK_GenerateKeyPair makes: 1024
 *                        (the default) or 2048; any other value makes it
 *                        fail;
 *   XDG_RUNTIME_DIR      where the lock file that counts wrong PINs across
 *                        processes goes (default /tmp);
 *   SOFTHSM2_CONF        read by SoftHSM2 itself: its configuration file.
 * The library itself reads no environment variable.
 */
#ifndef VESK_H
#define VESK_H

#include <stddef.h>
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

typedef void* VESK_HANDLE;

/* Return codes, one name each. What a code means depends on the export
 * that returns it: each export's comment lists its own. */
#define VESK_OK 0
#define VESK_E_NO_TOKEN (-1)       /* VESK_Initialize, VESK_Format: no usable token */
#define VESK_E_CONNECT_PUBKEY (-2) /* VESK_GetPublicKey: connect failed */
#define VESK_E_CONTAINER (-3)      /* the key container could not be opened */
#define VESK_E_PUBKEY_READ (-4)    /* VESK_GetPublicKey: the token gave no key */
#define VESK_E_PUBKEY_DER (-5)     /* VESK_GetPublicKey: the key did not convert */
#define VESK_E_FAILED (-6)         /* connect failed, or the request was refused */
#define VESK_E_REFUSED                                         \
    (-7) /* the token operation, the file open (VESK_ReadData, \
            VESK_SetPublicKeyCert) or the SO PIN (VESK_Format) \
            was refused */
#define VESK_E_READ_OR_ERASE                                                                   \
    (-8)                                /* VESK_SetPublicKeyCert: the index could not be read; \
                                           VESK_Format: erasing failed */
#define VESK_E_FORMAT_FORMAT (-9)       /* VESK_Format: formatting failed */
#define VESK_E_FORMAT_USER_PIN (-10)    /* VESK_Format: new user PIN refused */
#define VESK_E_FORMAT_CONTAINER (-11)   /* VESK_Format: container "0" not created */
#define VESK_E_FORMAT_INDEX (-12)       /* VESK_Format: index file not created */
#define VESK_E_FORMAT_INDEX_WRITE (-13) /* VESK_Format: index record not written */

/*
 * RSA key records. Numbers are unsigned big-endian, right-aligned in their
 * fields (leading bytes zero). `bits` is in host byte order.
 */
#pragma pack(push, 1)
typedef struct RsaPublicKeyRecord {
    uint32_t bits;                     /* offset 0 */
    unsigned char modulus[256];        /* offset 4: n */
    unsigned char publicExponent[256]; /* offset 260: e */
} RsaPublicKeyRecord;

typedef struct RsaPrivateKeyRecord {
    uint32_t bits;                      /* offset 0 */
    unsigned char modulus[256];         /* offset 4: n */
    unsigned char publicExponent[256];  /* offset 260: e */
    unsigned char privateExponent[256]; /* offset 516: d */
    unsigned char prime1[128];          /* offset 772: p */
    unsigned char prime2[128];          /* offset 900: q */
    unsigned char exponent1[128];       /* offset 1028: d mod (p-1) */
    unsigned char exponent2[128];       /* offset 1156: d mod (q-1) */
    unsigned char coefficient[128];     /* offset 1284: q^-1 mod p */
} RsaPrivateKeyRecord;
#pragma pack(pop)

/* The size class of a modulus of n significant bytes (leading zero bytes
 * not counted): 512 up to 64 bytes, 1024 up to 128, 2048 above. It is the
 * `bits` that VESK_GetPublicKey reports, and the software route of
 * VESK_Verify takes inputs of exactly VESK_SIZE_CLASS_BITS(n) / 8 bytes. */
#define VESK_SIZE_CLASS_BITS(n) ((n) <= 64 ? 512u : (n) <= 128 ? 1024u : 2048u)

/*
 * The container index, the content of data file "file_CSP": a magic and
 * seven entries, each naming one key container. Every field is bytes, so
 * the layout has no padding on any compiler; numbers are little-endian.
 * The library reads only the names (VESK_WriteData, VESK_SetPublicKeyCert)
 * and writes the whole record only at VESK_Format; every other field is
 * carried as the host writes it.
 */
#define VESK_INDEX_MAGIC 0xA1A2A3A4u /* stored as the bytes A4 A3 A2 A1; never checked */
#define VESK_INDEX_ENTRIES 7
#define VESK_INDEX_NAME_FIELD 120 /* a name is at most 119 bytes and its NUL */

typedef struct ContainerIndexEntry {
    unsigned char value0[4];          /* offset 0: 1 in the entry a format makes */
    unsigned char byte4;              /* offset 4: 255 in the entry a format makes */
    unsigned char zero5[3];           /* offset 5: zero in the entry a format makes */
    unsigned char value8[4];          /* offset 8: 1024 in the entry a format makes */
    unsigned char value12[4];         /* offset 12: 1024 in the entry a format makes */
    char name[VESK_INDEX_NAME_FIELD]; /* offset 16: NUL-terminated; "" = empty entry */
} ContainerIndexEntry;

typedef struct ContainerIndex {
    unsigned char magic[4];                          /* offset 0 */
    ContainerIndexEntry entries[VESK_INDEX_ENTRIES]; /* offset 4 + 136 * i */
} ContainerIndex;

/* VESK_STATIC_CHECK(condition, name): a compile-time check in C++, C11 and C99. */
#if defined(__cplusplus)
#define VESK_STATIC_CHECK(condition, name) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VESK_STATIC_CHECK(condition, name) _Static_assert(condition, #name)
#else
#define VESK_STATIC_CHECK(condition, name) typedef char vesk_check_##name[(condition) ? 1 : -1]
#endif
VESK_STATIC_CHECK(sizeof(RsaPublicKeyRecord) == 516, public_record_is_516_bytes);
VESK_STATIC_CHECK(sizeof(RsaPrivateKeyRecord) == 1412, private_record_is_1412_bytes);
VESK_STATIC_CHECK(offsetof(RsaPrivateKeyRecord, coefficient) == 1284, coefficient_at_1284);
VESK_STATIC_CHECK(sizeof(ContainerIndexEntry) == 136, index_entry_is_136_bytes);
VESK_STATIC_CHECK(offsetof(ContainerIndexEntry, byte4) == 4, entry_byte4_at_4);
VESK_STATIC_CHECK(offsetof(ContainerIndexEntry, zero5) == 5, entry_zero5_at_5);
VESK_STATIC_CHECK(offsetof(ContainerIndexEntry, value8) == 8, entry_value8_at_8);
VESK_STATIC_CHECK(offsetof(ContainerIndexEntry, value12) == 12, entry_value12_at_12);
VESK_STATIC_CHECK(offsetof(ContainerIndexEntry, name) == 16, entry_name_at_16);
VESK_STATIC_CHECK(sizeof(ContainerIndex) == 956, index_is_956_bytes);
VESK_STATIC_CHECK(offsetof(ContainerIndex, entries) == 4, entries_at_4);
VESK_STATIC_CHECK(offsetof(ContainerIndex, entries[1].name) == 156, entry1_name_at_156);
VESK_STATIC_CHECK(offsetof(ContainerIndex, entries[6].name) == 836, entry6_name_at_836);

/* ---------------------------------------------------------------------
 * Start and stop
 * ------------------------------------------------------------------- */

/* 3010. Finds the first slot (0 to 7) that holds a token, connects to it
 * once to set a token parameter, and makes a handle for that slot.
 *   handle  out: receives the new handle; untouched on failure.
 * 0; -1 no token in slots 0 to 7, the device state could not be read, the
 * connection to the first token failed, no memory, or a null handle. */
VESK_API int32_t VESK_Initialize(VESK_HANDLE* handle);

/* 3011. Releases a handle from VESK_Initialize; a null handle is accepted.
 * Makes no token call, so it does not end a login (see PINs). Always 0. */
VESK_API int32_t VESK_Finalize(VESK_HANDLE handle);

/* ---------------------------------------------------------------------
 * Keys. keyName selects container and key (see the top of this file).
 * ------------------------------------------------------------------- */

/* 3012. The token generates a key pair (of its own choice of size) for
 * keyName's key.
 *   keyName  in.
 * 0; -3 the container does not exist or could not be opened; -6 connect
 * failed, bad key name, or the token refused to generate. */
VESK_API int32_t VESK_GenerateKeyPair(VESK_HANDLE handle, const char* keyName);

/* 3013. Imports a key pair for keyName's key, replacing one of that type.
 *   keyName  in;  reserved  not read;
 *   key      in: the private key record; its first 516 bytes are the
 *            public key. Only read.
 * 0; -3 container not opened; -6 connect failed, bad key name, null key,
 * a field of the record all zero, or the token refused the key. */
VESK_API int32_t VESK_SetKeyPair(VESK_HANDLE handle, const char* keyName, uint32_t reserved,
                                 const RsaPrivateKeyRecord* key);

/* 3014. Reads keyName's public key.
 *   keyName  in;  reserved  not read;
 *   key      out: modulus and publicExponent right-aligned; bits is the
 *            modulus's size class: 512 (up to 64 bytes), 1024 (up to 128),
 *            2048 (up to 256).
 * 0; -2 connect failed, bad key name or null key; -3 container not opened;
 * -4 the token gave no key; -5 the key did not convert. *key is untouched
 * on -2, -3 and -4. */
VESK_API int32_t VESK_GetPublicKey(VESK_HANDLE handle, const char* keyName, uint32_t reserved,
                                   RsaPublicKeyRecord* key);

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
VESK_API int32_t VESK_PublicEncrypt(VESK_HANDLE handle, const char* keyName, uint32_t reserved,
                                    const void* reserved2, const unsigned char* input,
                                    uint32_t inputLength, unsigned char* output,
                                    uint32_t* outputLength);

/* 3016. The token decrypts input with keyName's private key (the user PIN
 * must have been verified). Never treated as a whole raw block by length.
 * Arguments, codes and null pointers as VESK_PublicEncrypt. */
VESK_API int32_t VESK_PrivateDecrypt(VESK_HANDLE handle, const char* keyName, uint32_t reserved,
                                     const unsigned char* input, uint32_t inputLength,
                                     unsigned char* output, uint32_t* outputLength);

/* 3017. The token signs input with keyName's private key (the user PIN
 * must have been verified). A 128- or 256-byte input is signed raw as one
 * whole block (the host pads); other inputs, such as a DigestInfo, get
 * PKCS #1 v1.5 padding from the token. Arguments, codes and null pointers
 * as VESK_PublicEncrypt. */
VESK_API int32_t VESK_Sign(VESK_HANDLE handle, const char* keyName, uint32_t reserved,
                           const unsigned char* input, uint32_t inputLength, unsigned char* output,
                           uint32_t* outputLength);

/* 3018. Applies a public key to a block and hands back the result; judging
 * the block (padding, digest) is the host's task.
 * With keyName: the token's key, exactly as VESK_PublicEncrypt; key is not
 * read.
 * With a null keyName and a key record: in software, no token and no
 * handle needed (handle may be null):
 *   key           in: the public key record.
 *   input         in: exactly VESK_SIZE_CLASS_BITS(n) / 8 bytes for a
 *                 modulus of n significant bytes (64, 128 or 256); read as
 *                 a number below the modulus.
 *   output        out: always 128 bytes, whatever *outputLength held on
 *                 the way in: give it at least 128. For a 2048-bit key
 *                 they are only the most significant 128 of the 256-byte
 *                 block, which never hold the digest of a PKCS #1 v1.5
 *                 signature: such a signature cannot be checked this way;
 *                 check it with keyName (the token's key), or elsewhere.
 *                 A 64-byte block is followed by 64 zero bytes.
 *   outputLength  out: set to 128 (not read).
 *   0; -6 null input, output or outputLength, a field of the record all
 *   zero, or a record whose DER exceeds 300 bytes (an exponent of more than
 *   about 30 bytes with a 2048-bit modulus); -7 the input was refused
 *   (wrong length for the key's size class, or not below the modulus) and
 *   output is untouched.
 * With neither keyName nor key: -6, no token call. */
VESK_API int32_t VESK_Verify(VESK_HANDLE handle, const char* keyName, uint32_t reserved,
                             const RsaPublicKeyRecord* key, const unsigned char* input,
                             uint32_t inputLength, unsigned char* output, uint32_t* outputLength);

/* 3019, 3020, 3025, 3026, 3027, 3030: one function under six names, kept
 * for hosts that link them. It reads no argument (hosts may pass any),
 * touches no token and returns 0. */
VESK_API int32_t VESK_Encrypt(void);
VESK_API int32_t VESK_Decrypt(void);

/* ---------------------------------------------------------------------
 * PINs. A login belongs to the token, not to the handle: it lasts across
 * calls and handles, and VESK_Finalize does not end it. No export logs out:
 * a login ends when the process ends, when VESK_Format or VESK_UnblockPin
 * runs (the SO's login replaces it), or when VESK_VerifyPin is refused
 * (which counts as a wrong try).
 * ------------------------------------------------------------------- */

/* 3021. Presents the user PIN.
 *   reserved  not read;  pin  in, pinLength bytes (at most 64; need not be
 *   NUL-terminated).
 * 0; -6 for every failure: connect failed, PIN wrong, PIN locked, null
 * pin, or a PIN longer than 64 bytes (no token call). A host cannot tell a
 * wrong PIN from a locked one or a missing token by the code. With the
 * PKCS#11 token library, 10 wrong user PINs in a row (here or in
 * VESK_ChangePin) lock it, the right one included, until VESK_UnblockPin
 * or VESK_Format. */
VESK_API int32_t VESK_VerifyPin(VESK_HANDLE handle, uint32_t reserved, const char* pin,
                                uint32_t pinLength);

/* 3022. Changes the user PIN; the old PIN travels in the request.
 *   reserved  not read;  oldPin, newPin  in, with their lengths.
 * 0; -6 connect failed, old PIN refused, or a null PIN. */
VESK_API int32_t VESK_ChangePin(VESK_HANDLE handle, uint32_t reserved, const char* oldPin,
                                uint32_t oldLength, const char* newPin, uint32_t newLength);

/* 3023. Sets a new user PIN (and lifts a lock) on the authority of the
 * security officer's PIN.
 *   soPin, newUserPin  in, with their lengths.
 * 0; -6 connect failed, SO PIN refused (no unlock is then attempted), the
 * unlock refused, or a null PIN. */
VESK_API int32_t VESK_UnblockPin(VESK_HANDLE handle, const char* soPin, uint32_t soLength,
                                 const char* newUserPin, uint32_t newLength);

/* 3024. Fills buffer with count random bytes from the token.
 *   buffer  out, count bytes (may be null when count is 0).
 * 0; -6 connect failed or a null buffer; -7 the token refused. */
VESK_API int32_t VESK_GenerateRandomBytes(VESK_HANDLE handle, unsigned char* buffer,
                                          uint32_t count);

/* 3025, 3026, 3027: do nothing and return 0 (see VESK_Encrypt): no session
 * key is made, no status is read, and no key is deleted. */
VESK_API int32_t VESK_GenerateSessionKey(void);
VESK_API int32_t VESK_GetKeyStatus(void);
VESK_API int32_t VESK_DeleteKey(void);

/* ---------------------------------------------------------------------
 * Data files: "file_CSP" (the container index, a ContainerIndex record;
 * see above), "NOTES_ID", "NOTES_DATA". Names are compared exactly, case
 * included.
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
VESK_API int32_t VESK_WriteData(VESK_HANDLE handle, const char* fileName, const unsigned char* data,
                                uint32_t length);

/* 3029. Reads a whole data file.
 *   fileName  in;  buffer  out;  length  in: capacity, out: bytes read.
 * 0; -6 unknown name, connect failed, the read failed (also a buffer too
 * small for the file), or a null fileName, buffer or length; -7 the file
 * does not exist or could not be opened. */
VESK_API int32_t VESK_ReadData(VESK_HANDLE handle, const char* fileName, unsigned char* buffer,
                               uint32_t* length);

/* 3030: does nothing and returns 0 (see VESK_Encrypt); it computes no
 * digest. */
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
VESK_API int32_t VESK_SetPublicKeyCert(VESK_HANDLE handle, const char* keyName,
                                       const unsigned char* certificate, uint32_t length);

/* 3032. Reads a certificate from container "0", the one the format makes;
 * keyName's container part is not used.
 *   keyName  in;  buffer  out;  length  in: capacity, out: bytes written.
 * 0; -3 container "0" not opened; -6 connect failed, no such certificate,
 * the read failed, or a null keyName, buffer or length.
 * No certificate and a buffer too small both give -6. To tell them apart
 * (with either token library): after a buffer too small, *length holds
 * the size needed, more than the capacity passed; otherwise it is left as
 * it was. */
VESK_API int32_t VESK_GetPublicKeyCert(VESK_HANDLE handle, const char* keyName,
                                       unsigned char* buffer, uint32_t* length);

/* ---------------------------------------------------------------------
 * Token
 * ------------------------------------------------------------------- */

/* 3034. Creates a container with exactly this name (no key-name rule).
 *   containerName  in.
 * 0; -6 connect failed or a null name; -7 refused (it exists already). */
VESK_API int32_t VESK_CreateContainer(VESK_HANDLE handle, const char* containerName);

/* 3035. Reads the token's serial number.
 *   serial  out: at least 20 bytes; the serial is not NUL-terminated when
 *           it fills all 20, so zero the buffer first.
 * 0; -6 connect failed or a null serial; -7 the token did not give it. */
VESK_API int32_t VESK_GetICSN(VESK_HANDLE handle, unsigned char* serial);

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

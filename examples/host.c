/*
 * A minimal host of vesk_rq_dll in plain C99: the library is loaded with
 * the program (linked by name), finds the token, takes the user PIN, signs,
 * checks the signature in software, and is finalised.
 *
 *   VESK_PIN=7395 ./host [KEYNAME]      (KEYNAME defaults to 0.sig)
 *
 * The key is used if the token holds it, else the token generates it.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vesk.h"

/* The DER DigestInfo of SHA-256("vesk_rq_dll example host\n"): what a
 * PKCS #1 v1.5 signature of that text signs. A host hashes its own data. */
static const unsigned char kDigestInfo[51] = {
    0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04,
    0x02, 0x01, 0x05, 0x00, 0x04, 0x20, 0x38, 0x6e, 0xfd, 0x5e, 0xe7, 0x08, 0x50,
    0x6c, 0x8a, 0x0b, 0x7b, 0xe5, 0x6a, 0xc6, 0xc2, 0xfa, 0x54, 0x2b, 0xf4, 0xc0,
    0xb3, 0xdf, 0x70, 0x74, 0x9a, 0x5b, 0xff, 0x9d, 0xcf, 0xda, 0x62, 0x58};

static int failed(const char *step, int32_t code, VESK_HANDLE handle) {
    fprintf(stderr, "host: %s failed (code %d)\n", step, (int)code);
    VESK_Finalize(handle);
    return 1;
}

int main(int argc, char **argv) {
    const char *keyName = argc > 1 ? argv[1] : "0.sig";
    const char *pin = getenv("VESK_PIN");
    VESK_HANDLE handle = NULL;
    RsaPublicKeyRecord key;
    unsigned char signature[256];
    unsigned char block[128];
    uint32_t signatureLength = sizeof signature;
    uint32_t blockLength = sizeof block;
    int32_t rc;

    if (pin == NULL) {
        fprintf(stderr, "host: set VESK_PIN to the user PIN\n");
        return 2;
    }
    rc = VESK_Initialize(&handle);
    if (rc != VESK_OK) {
        fprintf(stderr, "host: no token found (code %d)\n", (int)rc);
        return 1;
    }
    rc = VESK_VerifyPin(handle, 0, pin, (uint32_t)strlen(pin));
    if (rc != VESK_OK) {
        return failed("PIN verification", rc, handle);
    }
    if (VESK_GetPublicKey(handle, keyName, 0, &key) != VESK_OK) {
        rc = VESK_GenerateKeyPair(handle, keyName);
        if (rc != VESK_OK) {
            return failed("key generation", rc, handle);
        }
        rc = VESK_GetPublicKey(handle, keyName, 0, &key);
        if (rc != VESK_OK) {
            return failed("public key read", rc, handle);
        }
    }

    /* Shorter than a whole block, so the token pads it (PKCS #1 v1.5). */
    rc = VESK_Sign(handle, keyName, 0, kDigestInfo, sizeof kDigestInfo, signature,
                   &signatureLength);
    if (rc != VESK_OK) {
        return failed("signing", rc, handle);
    }
    printf("signed %u bytes with %s: %u-byte signature\n", (unsigned)sizeof kDigestInfo,
           keyName, (unsigned)signatureLength);

    /* The software route needs no token: it gives the first 128 bytes of
     * the recovered block, all of it for a 1024-bit key. */
    rc = VESK_Verify(handle, NULL, 0, &key, signature, signatureLength, block, &blockLength);
    if (rc != VESK_OK) {
        return failed("software verification", rc, handle);
    }
    if (signatureLength == sizeof block &&
        memcmp(block + sizeof block - sizeof kDigestInfo, kDigestInfo, sizeof kDigestInfo) != 0) {
        fprintf(stderr, "host: the signature does not give back what was signed\n");
        VESK_Finalize(handle);
        return 1;
    }
    printf("verified in software\n");
    VESK_Finalize(handle);
    return 0;
}

/*
 * A minimal host of vesk_rq_dll in plain C99: the library is loaded with
 * the program (linked by name), finds the token, takes the user PIN, signs,
 * checks the signature, and is finalised.
 *
 *   VESK_PIN=7395 ./host [KEYNAME [--flip]]     (KEYNAME defaults to 0.sig)
 *
 * The key is used if the token holds it, else the token generates it.
 * --flip changes one bit of the signature before the check, to show that a
 * damaged signature is refused.
 *
 * The check compares the whole recovered block with the PKCS #1 v1.5 block
 * expected for the DigestInfo, padding included. A 512- or 1024-bit
 * signature is checked in software (no token needed). A 2048-bit one is
 * checked with the token's own public key: the software route of
 * VESK_Verify returns only the first 128 of its 256 bytes, which never hold
 * the digest. Other sizes are not checked here.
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

static int failed(const char* step, int32_t code, VESK_HANDLE handle) {
    fprintf(stderr, "host: %s failed (code %d)\n", step, (int)code);
    VESK_Finalize(handle);
    return 1;
}

/* The block a PKCS #1 v1.5 signature of kDigestInfo recovers to:
 * 00 01 FF ... FF 00 DigestInfo, `length` bytes in all. */
static void expected_block(unsigned char* block, uint32_t length) {
    const uint32_t padEnd = length - (uint32_t)sizeof kDigestInfo - 1;
    block[0] = 0x00;
    block[1] = 0x01;
    memset(block + 2, 0xFF, padEnd - 2);
    block[padEnd] = 0x00;
    memcpy(block + padEnd + 1, kDigestInfo, sizeof kDigestInfo);
}

int main(int argc, char** argv) {
    const char* keyName = argc > 1 ? argv[1] : "0.sig";
    const int flip = argc > 2 && strcmp(argv[2], "--flip") == 0;
    const char* pin = getenv("VESK_PIN");
    VESK_HANDLE handle = NULL;
    RsaPublicKeyRecord key;
    unsigned char signature[256];
    unsigned char block[256];
    unsigned char expected[256];
    uint32_t signatureLength = sizeof signature;
    uint32_t blockLength = sizeof block;
    const char* route;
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
    rc =
        VESK_Sign(handle, keyName, 0, kDigestInfo, sizeof kDigestInfo, signature, &signatureLength);
    if (rc != VESK_OK) {
        return failed("signing", rc, handle);
    }
    printf("signed %u bytes with %s: %u-byte signature\n", (unsigned)sizeof kDigestInfo, keyName,
           (unsigned)signatureLength);
    if (flip) {
        signature[signatureLength / 2] ^= 0x01;
    }

    if (signatureLength == 64 || signatureLength == 128) {
        /* In software: the whole block comes back (a 64-byte block is
         * followed by 64 zero bytes). */
        rc = VESK_Verify(handle, NULL, 0, &key, signature, signatureLength, block, &blockLength);
        route = "in software";
    } else if (signatureLength == 256) {
        /* The token applies its public key; a 256-byte input is one raw
         * block, so all 256 bytes come back. */
        rc = VESK_Verify(handle, keyName, 0, NULL, signature, signatureLength, block, &blockLength);
        route = "by the token";
    } else {
        fprintf(stderr, "host: a %u-byte signature is not checked here; verify it elsewhere\n",
                (unsigned)signatureLength);
        VESK_Finalize(handle);
        return 1;
    }
    /* -7: the library refused the signature as a number (not below the
     * modulus); that is a bad signature too. */
    if (rc != VESK_OK && rc != VESK_E_REFUSED) {
        return failed("verification", rc, handle);
    }
    expected_block(expected, signatureLength);
    if (rc != VESK_OK || blockLength < signatureLength ||
        memcmp(block, expected, signatureLength) != 0) {
        fprintf(stderr, "host: the signature does not verify\n");
        VESK_Finalize(handle);
        return 1;
    }
    printf("verified %s\n", route);
    VESK_Finalize(handle);
    return 0;
}

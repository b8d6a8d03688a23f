/*
 * The host session of host_scenario.h. Each step names the code the fake
 * token library makes the export give; a byte-level round trip (decrypt,
 * read back) is checked where the export hands data back, since a call
 * through a wrong convention or a wrong export can still return 0.
 */
#include "host_scenario.h"

typedef struct Report {
    char* text;
    uint32_t capacity;
    uint32_t used;
    int failed;
} Report;

static void Append(Report* r, const char* s) {
    /* Copies until the string ends or only the terminator's slot is left, so overflow truncates
       silently: with capacity 4 and used 0, appending "Format" writes "For" and the NUL at index
       3. */
    while (*s != '\0' && r->used + 1 < r->capacity) {
        r->text[r->used++] = *s++;
    }
    r->text[r->used] = '\0';
}

static void AppendNumber(Report* r, int32_t value) {
    char digits[12];
    int n = 0;
    /* In unsigned arithmetic, so that the most negative value prints too. */
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    if (value < 0) {
        Append(r, "-");
    }
    /* Digits come out least significant first and are emitted in reverse below, so 120 stores
       '0','2','1' and prints "120". The do-while makes zero print as "0", and twelve slots cover
       any 32-bit magnitude. */
    do {
        digits[n++] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    while (n > 0) {
        char one[2];
        one[0] = digits[--n];
        one[1] = '\0';
        Append(r, one);
    }
}

static int Same(const unsigned char* a, const unsigned char* b, uint32_t n) {
    uint32_t i;
    for (i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return 0;
        }
    }
    return 1;
}

/* "Name=rc "; a code other than `want` is marked and fails the run. */
static void Step(Report* r, const char* name, int32_t rc, int32_t want) {
    Append(r, name);
    Append(r, "=");
    AppendNumber(r, rc);
    if (rc != want) {
        Append(r, "(want ");
        AppendNumber(r, want);
        Append(r, ")");
        r->failed = 1;
    }
    Append(r, " ");
}

/* Silent when ok, so the report grows only by the checks that went wrong. */
static void Check(Report* r, const char* what, int ok) {
    if (!ok) {
        Append(r, what);
        Append(r, "(wrong) ");
        r->failed = 1;
    }
}

/* Static, not on the stack: hosts built without a runtime have no stack
 * probe for large frames. */
static RsaPublicKeyRecord publicKey;
static RsaPrivateKeyRecord zeroKey;
static unsigned char block[256], cipher[256], plain[256], signature[256], recovered[256];
static unsigned char fileBytes[64], certificate[64];

int RunHostScenario(const VeskExports* x, char* text, uint32_t capacity) {
    static const unsigned char message[16] = "host scenario 16";
    static const unsigned char notes[5] = {'n', 'o', 't', 'e', 's'};
    static const unsigned char cert[6] = {0x30, 0x04, 0x02, 0x02, 0x01, 0x00};
    Report r;
    VESK_HANDLE handle = 0;
    unsigned char serial[21];
    uint32_t length, i;

    r.text = text;
    r.capacity = capacity;
    r.used = 0;
    r.failed = 0;
    text[0] = '\0';
    /* Zeroed first so that byte 16, the terminator taken into the 17-byte comparison below, holds
       0 even if GetICSN writes only the sixteen characters. */
    for (i = 0; i < sizeof serial; ++i) {
        serial[i] = 0;
    }

    Step(&r, "Format", x->Format(), 0);
    Step(&r, "Initialize", x->Initialize(&handle), 0);
    Step(&r, "GetICSN", x->GetICSN(handle, serial), 0);
    Check(&r, "serial", Same(serial, (const unsigned char*)"FAKE000000000001", 17));

    /* ChangePin moves the PIN from 7395 to 1234 and UnblockPin gives 7395 as the new one, so the
       second VerifyPin expecting 0 checks the effect of both calls, not only their codes. */
    Step(&r, "VerifyPin", x->VerifyPin(handle, 0, "7395", 4), 0);
    Step(&r, "ChangePin", x->ChangePin(handle, 0, "7395", 4, "1234", 4), 0);
    Step(&r, "UnblockPin", x->UnblockPin(handle, "482916", 6, "7395", 4), 0);
    Step(&r, "VerifyPin", x->VerifyPin(handle, 0, "7395", 4), 0);

    /* Two key pairs in one container: host.sig is used for signing and verifying, and host.x for
       the encryption round trip and the refused SetKeyPair. */
    Step(&r, "CreateContainer", x->CreateContainer(handle, "host"), 0);
    Step(&r, "GenerateKeyPair", x->GenerateKeyPair(handle, "host.sig"), 0);
    Step(&r, "GenerateKeyPair", x->GenerateKeyPair(handle, "host.x"), 0);
    Step(&r, "GetPublicKey", x->GetPublicKey(handle, "host.sig", 0, &publicKey), 0);
    Check(&r, "bits", publicKey.bits == 512 || publicKey.bits == 1024 || publicKey.bits == 2048);
    /* Every field of the record zero: refused before the token is asked. */
    Step(&r, "SetKeyPair", x->SetKeyPair(handle, "host.x", 0, &zeroKey), -6);

    /* length goes in as the buffer's size and comes back as the signature's size, which Verify
       then takes as its input length. */
    length = sizeof signature;
    Step(&r, "Sign", x->Sign(handle, "host.sig", 0, message, sizeof message, signature, &length),
         0);
    Check(&r, "signature", length > 0 && length <= sizeof signature);
    {
        uint32_t recoveredLength = sizeof recovered;
        Step(&r, "Verify",
             x->Verify(handle, "host.sig", 0, &publicKey, signature, length, recovered,
                       &recoveredLength),
             0);
        /* Only the last 16 recovered bytes must equal the message, since what Verify gives back
           may carry bytes before it; a recoveredLength under 16 fails before anything is compared. */
        Check(&r, "verified",
              recoveredLength >= sizeof message &&
                  Same(recovered + recoveredLength - sizeof message, message, sizeof message));
    }

    length = sizeof cipher;
    Step(&r, "PublicEncrypt",
         x->PublicEncrypt(handle, "host.x", 0, 0, message, sizeof message, cipher, &length), 0);
    {
        uint32_t plainLength = sizeof plain;
        Step(&r, "PrivateDecrypt",
             x->PrivateDecrypt(handle, "host.x", 0, cipher, length, plain, &plainLength), 0);
        Check(&r, "decrypted",
              plainLength == sizeof message && Same(plain, message, sizeof message));
    }

    Step(&r, "GenerateRandomBytes", x->GenerateRandomBytes(handle, block, 32), 0);

    /* Written and read back under one name; the read must report 5 bytes, and they must match. */
    Step(&r, "WriteData", x->WriteData(handle, "NOTES_DATA", notes, sizeof notes), 0);
    length = sizeof fileBytes;
    Step(&r, "ReadData", x->ReadData(handle, "NOTES_DATA", fileBytes, &length), 0);
    Check(&r, "read", length == sizeof notes && Same(fileBytes, notes, sizeof notes));

    /* The certificate goes in and out under "0.sig", a name apart from the generated keys, and
       must come back byte for byte with its length of 6. */
    Step(&r, "SetPublicKeyCert", x->SetPublicKeyCert(handle, "0.sig", cert, sizeof cert), 0);
    length = sizeof certificate;
    Step(&r, "GetPublicKeyCert", x->GetPublicKeyCert(handle, "0.sig", certificate, &length), 0);
    Check(&r, "certificate", length == sizeof cert && Same(certificate, cert, sizeof cert));

    /* These exports take no arguments and give nothing back, so only their codes can be compared. */
    Step(&r, "Encrypt", x->Encrypt(), 0);
    Step(&r, "Decrypt", x->Decrypt(), 0);
    Step(&r, "GenerateSessionKey", x->GenerateSessionKey(), 0);
    Step(&r, "GetKeyStatus", x->GetKeyStatus(), 0);
    Step(&r, "DeleteKey", x->DeleteKey(), 0);
    Step(&r, "C_Digest", x->C_Digest(), 0);

    Step(&r, "Finalize", x->Finalize(handle), 0);
    /* The report ends with the verdict word, and the return value agrees with it: 1 for FAILED, 0
       for OK. */
    Append(&r, r.failed ? "FAILED" : "OK");
    return r.failed;
}

// The command table: names, usage lines and help texts.
#include "commands.h"

namespace vtool {
namespace {

// PIN_HELP, FORCE_HELP and OUT_HELP are bare string literals, each line ending in a newline.
// Placing one between other literals in a help text joins them at compile time, so no separators
// are needed around them. Commands that verify the PIN only when given append their own indented
// line right after PIN_HELP. All three macros are undefined after the table so their names do not
// reach the rest of the file.
#define PIN_HELP                                             \
    "  --pin-file F | --pin-env VAR | --pin - | --pin PIN\n" \
    "                  the user PIN (default: $VESK_PIN, else a prompt on a terminal)\n"
// Shared help line for --force, placed in the help of each command whose handler asks before
// replacing or deleting something.
#define FORCE_HELP \
    "  --force         go ahead without asking (asked at a terminal; needed elsewhere)\n"
// Shared help text for the output options. It appears in every command that emits data through an
// output target, including those that take no PIN, such as data read and random.
#define OUT_HELP                                                                          \
    "  --out F | --out -   write to file F, or to standard output (the default; binary\n" \
    "                      data goes to a terminal only with --out - or --hex)\n"         \
    "  --hex           write the data as hex text\n"

// Each entry gives the command name (multi-word names keep their space), its usage line, its help
// text and the handler that runs it. The vector's order is the order AllCommands returns. Handlers
// not defined in this file must be declared through commands.h, the only header included. Help
// texts repeat limits that the handlers enforce separately, such as 1 to 16 bytes for a new SO PIN
// and 1 to 65536 bytes for random. A change on either side has to be matched by hand.
const std::vector<Command> kCommands = {
    {"info", "info",
     "Shows the slot of the token in use and its serial number; and, only when\n"
     "it is so, that the user PIN is locked or how many tries it has left\n"
     "(user_pin), or that the SO PIN is locked (so_pin).\n",
     RunInfo},
    {"list", "list [PIN options]",
     "Lists what the token holds (alias: ls): each container with its index entry,\n"
     "its keys (type, size, SHA256 fingerprint as ssh-keygen -l shows it) and\n"
     "certificates (subject, issuer, validity), then the token's files and their\n"
     "sizes. Containers the index lists but the token lacks are shown too.\n\n" PIN_HELP
     "                  (the PIN is verified only when one is given)\n",
     RunList},
    {"format", "format [--yes] [SO PIN options]",
     "Resets the token in one call: checks the SO PIN, erases everything,\n"
     "formats it, sets the user PIN to 7395, creates container \"0\" and writes the\n"
     "first container index (listing \"0\"). Asks first at a terminal; elsewhere\n"
     "it runs only with --yes (or --force).\n"
     "Without an SO PIN option the factory SO PIN (482916) is presented, as the\n"
     "library's format does; it is public, so change it ('pin change --so')\n"
     "before the token leaves the bench. A changed SO PIN is kept by the format.\n\n"
     "  --so-pin-file F | --so-pin-env VAR | --so-pin - | --so-pin PIN\n"
     "                  the token's SO PIN (default: $VESK_SO_PIN if set)\n",
     RunFormat},
    {"pin verify", "pin verify [PIN options]", "Presents the user PIN to the token.\n\n" PIN_HELP,
     RunPinVerify},
    {"pin change", "pin change [--so] [PIN options] [new PIN options]",
     "Changes the user PIN.\n\n" PIN_HELP
     "  --new-pin-file F | --new-pin-env VAR | --new-pin - | --new-pin PIN\n"
     "                  the new PIN (default: $VESK_NEW_PIN, else asked twice)\n"
     "With --pin - and --new-pin -, standard input gives the old PIN on its first\n"
     "line and the new one on its second.\n\n"
     "pin change --so [SO PIN options] [new SO PIN options] changes the SO PIN:\n"
     "  --so-pin-file F | --so-pin-env VAR | --so-pin - | --so-pin PIN\n"
     "                  the SO PIN (default: $VESK_SO_PIN, else a prompt)\n"
     "  --new-so-pin-file F | --new-so-pin-env VAR | --new-so-pin - | --new-so-pin PIN\n"
     "                  the new SO PIN, 1 to 16 bytes (default: $VESK_NEW_SO_PIN,\n"
     "                  else asked twice)\n",
     RunPinChange},
    {"pin unblock", "pin unblock [SO PIN options] [new PIN options]",
     "Sets a new user PIN on the authority of the SO PIN; this also lifts a lock\n"
     "after too many wrong PINs.\n\n"
     "  --so-pin-file F | --so-pin-env VAR | --so-pin - | --so-pin PIN\n"
     "                  the SO PIN (default: $VESK_SO_PIN, else a prompt)\n"
     "  --new-pin-file F | --new-pin-env VAR | --new-pin - | --new-pin PIN\n"
     "                  the new user PIN (default: $VESK_NEW_PIN, else asked twice)\n",
     RunPinUnblock},
    {"key generate", "key generate NAME [--bits 1024|2048] [--force] [PIN options]",
     "Has the token generate an RSA key pair, 2048 bits unless --bits 1024. NAME\n"
     "is CONTAINER.SUFFIX: the suffix .sig selects the container's signature key,\n"
     "any other its exchange key (k.sig, k.enc). The container must exist:\n"
     "'format' makes \"0\", and 'index add CONTAINER' lists and creates others.\n"
     "A key already there is replaced only once confirmed.\n\n"
     "  --bits 1024|2048  the key size (default 2048)\n" FORCE_HELP PIN_HELP,
     RunKeyGenerate},
    {"key import", "key import NAME --in KEYFILE [--force] [passphrase options] [PIN options]",
     "Imports an RSA key pair of at most 2048 bits: a private key in PEM or DER,\n"
     "PKCS #1 or PKCS #8, encrypted or not, or a PKCS #12 file (.p12, .pfx),\n"
     "whose certificate is stored beside the key.\n\n"
     "  --passphrase-file F | --passphrase-env VAR | --passphrase - | --passphrase P\n"
     "                  what opens an encrypted file (default: $VESK_PASSPHRASE,\n"
     "                  else a prompt on a terminal); asked only when needed\n" FORCE_HELP PIN_HELP
     "Standard input gives one of the key file, the passphrase and the PIN.\n",
     RunKeyImport},
    {"key export", "key export NAME [--out F|-] [--format pem|der|ssh] [--rsa]",
     "Writes a token public key: PEM SubjectPublicKeyInfo by default, DER with\n"
     "--format der (or --der), PKCS #1 RSAPublicKey with --rsa, an OpenSSH\n"
     "authorized_keys line with --format ssh.\n\n" OUT_HELP PIN_HELP
     "                  (the PIN is verified only when one is given)\n",
     RunKeyExport},
    {"key delete", "key delete NAME [--force] [PIN options]",
     "Deletes a key pair from the token, once confirmed. Its certificate stays.\n\n" FORCE_HELP
         PIN_HELP,
     RunKeyDelete},
    {"sign", "sign NAME --in F|- [--out F|-] [--digest sha256|sha1 | --raw]",
     "Signs with the token's key NAME.\n"
     "  --digest sha256|sha1  hash the input and sign a PKCS #1 v1.5 DigestInfo\n"
     "                  (the default, sha256); 'openssl dgst -sha256 -verify pub.pem\n"
     "                  -signature SIG FILE' accepts the result. For 1024- and\n"
     "                  2048-bit keys the tool pads the block and the token applies\n"
     "                  its key raw; for other sizes the token pads.\n"
     "  --raw           sign the input as given: a 128- or 256-byte block is signed\n"
     "                  raw, any other length is padded by the token.\n" OUT_HELP PIN_HELP,
     RunSign},
    {"verify", "verify --pubkey PUB --in DATA --sig SIG [--digest sha256|sha1 | --raw]",
     "Checks a PKCS #1 v1.5 signature in software, without a token, through the\n"
     "library's software RSA (VESK_Verify with a public key record). That route\n"
     "gives the first 128 bytes of the block; for keys longer than 1024 bits\n"
     "OpenSSL recovers the rest, so that the whole block is checked.\n"
     "  --pubkey PUB    RSA public key, PEM or DER, SubjectPublicKeyInfo or PKCS #1\n"
     "  --raw           DATA is the whole block the signature must give\n"
     "Exit code 5 when the signature is bad.\n",
     RunVerify},
    {"encrypt", "encrypt NAME --in F|- [--out F|-] [--raw]",
     "Encrypts with the token's public key NAME, PKCS #1 v1.5 ('openssl pkeyutl\n"
     "-decrypt' reads the result); with --raw, one whole 128- or 256-byte block\n"
     "is encrypted as given.\n" OUT_HELP PIN_HELP
     "                  (the PIN is verified only when one is given)\n",
     RunEncrypt},
    {"decrypt", "decrypt NAME --in F|- [--out F|-]",
     "Decrypts a PKCS #1 v1.5 block with the token's private key NAME. There is\n"
     "no raw mode: the library always has the token remove the padding.\n" OUT_HELP PIN_HELP,
     RunDecrypt},
    {"data read", "data read NAME [--out F|-] [--hex]",
     "Reads one of the token's files: file_CSP (the container index), NOTES_ID or\n"
     "NOTES_DATA.\n" OUT_HELP,
     RunDataRead},
    {"data write", "data write NAME --in F|-",
     "Writes a whole file of the token. Writing file_CSP makes the token create\n"
     "every container the index lists; 'index add' is the safer way to edit it.\n",
     RunDataWrite},
    {"index show", "index show",
     "Lists the containers named in the container index (file_CSP), by entry.\n", RunIndexShow},
    {"index add", "index add CONTAINER",
     "Lists CONTAINER in the first empty entry of the index and writes the index\n"
     "back, which makes the token create the container. A container already\n"
     "listed is left as it is.\n",
     RunIndexAdd},
    {"index remove", "index remove CONTAINER",
     "Empties the index entry that lists CONTAINER, freeing it for another; the\n"
     "container and its keys stay on the token ('index add' lists it again).\n",
     RunIndexRemove},
    {"container delete", "container delete CONTAINER [--force] [PIN options]",
     "Deletes a container with its keys and certificates, once confirmed, and\n"
     "removes it from the index. The token's files stay.\n\n" FORCE_HELP PIN_HELP,
     RunContainerDelete},
    {"cert set", "cert set NAME --in CERT [--force] [PIN options]",
     "Stores a certificate (PEM or DER) for key NAME of any container; .sig as\n"
     "the suffix selects the signature key's certificate, else the exchange key's.\n"
     "Refused when the certificate is for another key than NAME, or NAME has no\n"
     "key; --force stores it anyway. A certificate already there is replaced\n"
     "only once confirmed.\n\n" FORCE_HELP PIN_HELP
     "                  (the PIN is verified only when one is given)\n",
     RunCertSet},
    {"cert get", "cert get NAME [--out F|-] [--der]",
     "Reads the certificate of key NAME of any container, PEM by default.\n" OUT_HELP, RunCertGet},
    {"cert delete", "cert delete NAME [--force] [PIN options]",
     "Deletes the certificate of key NAME, once confirmed; the key stays.\n\n" FORCE_HELP PIN_HELP,
     RunCertDelete},
    {"cert request", "cert request NAME --subject /CN=... [--out F|-] [--der] [PIN options]",
     "Writes a PKCS #10 certificate request for the token key NAME, signed by it\n"
     "(SHA-256), PEM by default; 'openssl req -verify' checks it.\n"
     "  --subject S     the subject as openssl's -subj takes it: /CN=name/O=org\n" OUT_HELP
         PIN_HELP,
     RunCertRequest},
    {"cert selfsign",
     "cert selfsign NAME --subject /CN=... [--days N] [--out F|-] [--der] [PIN options]",
     "Writes a self-signed X.509 certificate for the token key NAME, signed by it\n"
     "(SHA-256), valid from now for N days (default 365); 'cert set' stores it.\n"
     "  --subject S     subject and issuer, as openssl's -subj takes it: /CN=name\n" OUT_HELP
         PIN_HELP,
     RunCertSelfsign},
    {"random", "random N [--out F|-] [--hex]",
     "N random bytes (1 to 65536) from the token.\n" OUT_HELP, RunRandom},
    {"demo", "demo [--dir DIR] [--keep-token DIR | --token [--yes]]",
     "Runs the whole life of a token: format, PIN, keys, a signature checked by\n"
     "OpenSSL and by the library, encryption, the index and NOTES files, a\n"
     "certificate, and a PIN change and restore. It runs on a scratch software\n"
     "token of its own, made with vesk-softtoken and removed at the end, whatever\n"
     "token the environment names.\n"
     "  --dir DIR       keep the files it makes (message, signature, public key,\n"
     "                  certificate) in DIR\n"
     "  --keep-token DIR  make the software token in DIR and keep it; the demo\n"
     "                  prints the SOFTHSM2_CONF line that other tools need\n"
     "  --token         run on the token SOFTHSM2_CONF or ZTKEY_PKCS11_MODULE names\n"
     "                  (else the default software token) instead, ERASING it\n"
     "  --yes           erase a token that holds containers or files; without it\n"
     "                  the demo runs only on an empty token\n",
     RunDemo},
};

#undef PIN_HELP
#undef OUT_HELP
#undef FORCE_HELP

}  // namespace

// Returns the table by reference. It is a namespace-scope object built during static
// initialization, so the reference stays valid for the rest of the program.
const std::vector<Command>& AllCommands() { return kCommands; }

// ls is the only alias; any other word gives nullptr, which a caller must test before treating the
// result as a command name.
const char* CommandForAlias(const std::string& word) { return word == "ls" ? "list" : nullptr; }

}  // namespace vtool

/*
 * Holds the two fixed parts of the help text. The man page generator splits HelpIntro into
 * paragraphs at blank lines and takes them by number, and it prints HelpDetails verbatim. Changing
 * where the blank lines fall changes which text lands in the synopsis and the description.
 */
#include "help_text.h"

namespace vtool {
namespace {

// Paragraph 0 is the two usage lines, used as the man page synopsis, and paragraph 1 is the
// one-line description.
const char kIntro[] =
    "Usage: vesk-tool [--json] [-v] COMMAND [ARGUMENTS]\n"
    "       vesk-tool COMMAND --help\n"
    "\n"
    "Drives a cryptographic token through the vesk_rq_dll library.\n"
    "\n"
    "Commands:\n";

// The leading newline sets this text apart from whatever is printed before it. The PIN and exit
// code statements here have to agree with the demo's constants and with the Exit enum.
const char kDetails[] =
    "\n"
    "Options:\n"
    "  --json   one JSON object per command on stdout (data inside it as hex or text)\n"
    "  -v       show each library call and its return code on stderr\n"
    "  --help   this text; COMMAND --help for one command\n"
    "  --version  the version of vesk-tool\n"
    "\n"
    "PINs: --pin-file F (its first line), --pin-env VAR, --pin - (a line of\n"
    "standard input), else $VESK_PIN, else a prompt without echo when standard\n"
    "input is a terminal. --pin PIN puts the PIN on the command line, where other\n"
    "users of the machine can see it. After 'format' the user PIN is 7395.\n"
    "Standard input carries one thing: data (--in -), a PIN or a passphrase.\n"
    "\n"
    "Replacing or deleting a key, a certificate or a container asks first when\n"
    "standard input is a terminal; elsewhere it needs --force.\n"
    "\n"
    "Output: data on stdout (or in --out FILE), never binary to a terminal unless\n"
    "asked; errors on stderr as 'vesk-tool: COMMAND: what went wrong (code N)',\n"
    "N being the library's return code.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  failure\n"
    "  2  usage error\n"
    "  3  the token refused the PIN: wrong, or locked after too many wrong tries\n"
    "     (the library reports both alike; 'pin unblock' lifts a lock)\n"
    "  4  no token found; the message says why, and what to do\n"
    "  5  bad signature (verify)\n"
    "\n"
    "Token: the PKCS#11 module in $ZTKEY_PKCS11_MODULE (default SoftHSM2), with\n"
    "SoftHSM2's configuration in $SOFTHSM2_CONF. When neither is set and the\n"
    "default software token exists (see 'demo'), it is used.\n";

}  // namespace

// Both return pointers to static arrays, which stay valid for the whole program.
const char* HelpIntro() { return kIntro; }
const char* HelpDetails() { return kDetails; }

}  // namespace vtool

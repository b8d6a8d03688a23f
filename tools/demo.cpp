// vesk-tool demo: the whole life of a token, step by step, with a line of
// report for each step.
#include <cstdlib>
#include <optional>

#include "certificate.h"
#include "commands.h"
#include "container_index.h"
#include "demo_report.h"
#include "errors.h"
#include "key_convert.h"
#include "process.h"
#include "rsa_ops.h"
#include "softtoken.h"
#include "store.h"

namespace vtool {
namespace {

// These PINs must match what Token::Format sets, because the closing text and the step results
// print 7395 and 482916 as fixed text. kTemporaryPin is held only between the change and the
// unblock steps.
const char kUserPin[] = "7395";
const char kSoPin[] = "482916";
const char kTemporaryPin[] = "2580";
const char kSignKey[] = "0.sig";
const char kExchangeKey[] = "0.enc";

// Shows at most the first 8 bytes in hex and always adds "...", even when the data is shorter.
std::string Short(const Bytes& bytes) {
    return Hex(Bytes(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 8))) + "...";
}

// Builds a text such as "\"0\" in entry 0, \"demo\" in entry 1" from the readable names.
std::string Names(const Bytes& index) {
    std::string text;
    for (const IndexEntry& entry : ListedContainers(index)) {
        text += (text.empty() ? "" : ", ") + ("\"" + entry.name + "\" in entry ") +
                std::to_string(entry.entry);
    }
    return text.empty() ? "no containers" : text;
}

void Expect(bool condition, const std::string& what) {
    if (!condition) {
        Fail(what);
    }
}

// Checks the signature with the openssl program. It needs sign-key.pem, message.sig and
// message.txt to be written in dir first.
std::string OpenSslVerifies(const WorkDir& dir) {
    const ProgramResult verified =
        RunProgram({"openssl", "dgst", "-sha256", "-verify", dir.Path("sign-key.pem"), "-signature",
                    dir.Path("message.sig"), dir.Path("message.txt")});
    // An exit code of 127 is taken to mean that the program could not be found. It gets its own
    // message instead of the refusal message.
    if (verified.exitCode == 127) {
        Fail("the openssl command is not installed");
    }
    // Success needs both exit code 0 and "Verified OK" in the output.
    Expect(verified.exitCode == 0 && verified.out.find("Verified OK") != std::string::npos,
           "openssl dgst -verify refused the signature: " + verified.out);
    return "'openssl dgst -sha256 -verify' says: Verified OK";
}

// A token that holds anything is erased only when the user said so.
void RefuseIfInUse(const std::string& where, const Args& args, const Output& output) {
    if (args.Has("yes")) {
        return;
    }
    Token token(output);
    Store store(token.Slot(), output);
    bool files = false;
    for (const char* name : {"file_CSP", "NOTES_ID", "NOTES_DATA"}) {
        try {
            token.ReadData(name);
            files = true;
        } catch (const ToolError&) {
        }
    }
    if (files || !store.Containers().empty()) {
        Usage("the demo erases everything on " + where +
              ", which holds containers or files; "
              "add --yes to go ahead");
    }
}

// Picks one of three endings: the named token, a kept software token with the SOFTHSM2_CONF line
// for using it, or a scratch token that is already gone.
std::string Closing(const std::optional<DemoToken>& own) {
    if (!own) {
        return "The token now holds keys 0.sig and 0.enc; its user PIN is 7395.";
    }
    if (own->kept()) {
        return "The token stays in " + own->dir() +
               ": it holds keys 0.sig and 0.enc, user PIN\n"
               "7395. To use it with vesk-tool, pkcs11-tool or p11tool:\n"
               "  export SOFTHSM2_CONF=" +
               own->conf();
    }
    return "The demo's token was a scratch one and is gone now. 'vesk-tool demo --keep-token\n"
           "DIR' keeps one to look at; 'vesk-softtoken' makes a token of your own, which\n"
           "vesk-tool then finds by itself.";
}

}  // namespace

// Runs fourteen steps in order through Report. The first failure throws out of Step, which stops
// the demo and skips every later step and the closing text.
int RunDemo(const Words& words, Output& output) {
    const Args args =
        Args::Parse(words, {{"dir", true}, {"keep-token", true}, {"token", false}, {"yes", false}});
    args.NoPositional();
    // --keep-token makes a software token, so it cannot be combined with an existing token chosen
    // by --token.
    if (args.Has("token") && args.Has("keep-token")) {
        Usage("--token and --keep-token exclude each other");
    }
    std::optional<DemoToken> own;
    std::string where = NamedToken();
    // Without --token the demo makes its own token, and `where` names it for the report and the
    // JSON field.
    if (!args.Has("token")) {
        own.emplace(args.Value("keep-token"), output);
        where = own->kept() ? "the software token in " + own->dir()
                            : "a scratch software token of its own";
    }
    // A scratch token is new and needs no check. A named or kept token may already hold data, so
    // it is checked before the format erases it.
    if (!own || own->kept()) {
        RefuseIfInUse(where, args, output);
    }
    // The keys it makes are of the tool's default size.
    setenv("ZTKEY_RSA_BITS", "2048", 1);
    WorkDir dir(args.Value("dir"));
    output.fields().Set("token", where);
    if (own) {
        output.fields().Set("softhsm2_conf", own->conf());
    }
    output.Line("vesk-tool demo: the life of a token, on " + where);
    output.Line(args.Has("dir")
                    ? "(the files it makes are kept in " + dir.path() + ")\n"
                    : "(the files it makes go away at the end; --dir DIR keeps them)\n");

    // Token is constructed only after the format step has run, so it opens the freshly formatted
    // token.
    Report report(output);
    report.Step("format the token", [&] {
        Token::Format(output);
        return std::string("user PIN 7395, container \"0\" created and indexed");
    });
    Token token(output);
    report.Step("open the token", [&] {
        return "slot " + std::to_string(token.Slot()) + ", serial " + token.Serial();
    });
    report.Step("verify the user PIN", [&] {
        token.VerifyPin(kUserPin);
        return std::string("PIN 7395 accepted");
    });
    // Filled by the signature-key step and read by the later export, verify and certificate steps
    // through the reference captures.
    RsaPublicKeyRecord signKey{};
    report.Step("generate a signature key", [&] {
        token.GenerateKeyPair(kSignKey);
        signKey = token.PublicKey(kSignKey);
        return std::string(kSignKey) + ": RSA " + std::to_string(ModulusBytes(signKey) * 8) +
               " bits";
    });
    report.Step("generate an exchange key", [&] {
        token.GenerateKeyPair(kExchangeKey);
        return std::string(kExchangeKey) + ": RSA " +
               std::to_string(ModulusBytes(token.PublicKey(kExchangeKey)) * 8) + " bits";
    });
    const Bytes message = ToBytes("This message was signed on the token by vesk-tool demo.\n");
    Bytes signature;
    report.Step("sign a file (SHA-256)", [&] {
        dir.Put("message.txt", message);
        signature = SignMessage(token, kSignKey, Digest::kSha256, message).signature;
        dir.Put("message.sig", signature);
        return "message.sig, " + std::to_string(signature.size()) + " bytes: " + Short(signature);
    });
    report.Step("export the key; OpenSSL verifies", [&] {
        // Writes the key as SubjectPublicKeyInfo PEM, the form that openssl dgst -verify is given
        // with -verify.
        const PKey key = KeyFromPublicRecord(signKey);
        dir.Put("sign-key.pem",
                EncodePublicKey(key.get(), KeyEncoding::kPem, KeyStructure::kSubjectPublicKeyInfo));
        return OpenSslVerifies(dir);
    });
    report.Step("verify again in the library", [&] {
        VerifySignature(signKey, ExpectedBlock(signKey, Digest::kSha256, message), signature,
                        output);
        // Flipping the low bit of the first byte turns 'T' (0x54) into 'U' (0x55), so the digest
        // changes.
        Bytes altered = message;
        altered[0] ^= 1;
        try {
            VerifySignature(signKey, ExpectedBlock(signKey, Digest::kSha256, altered), signature,
                            output);
        } catch (const ToolError& error) {
            // Only the bad-signature exit code counts as the expected refusal; any other error
            // becomes the step's failure.
            Expect(error.exit == kExitBadSignature, error.what());
            return std::string("good; an altered message is refused");
        }
        // This point is reached only when the altered message verified, which is a failure.
        Fail("a signature over an altered message was accepted");
    });
    report.Step("encrypt and decrypt a block", [&] {
        const Bytes secret = token.Random(32);
        const Bytes ciphertext = EncryptMessage(token, kExchangeKey, secret).ciphertext;
        // The 32 random bytes must come back unchanged through the exchange key's encrypt and
        // decrypt.
        Expect(token.Decrypt(kExchangeKey, ciphertext) == secret,
               "the decrypted block differs from the one encrypted");
        return "32 random bytes -> " + std::to_string(ciphertext.size()) +
               "-byte ciphertext -> the same 32 bytes";
    });
    // After format the index already lists "0", so the count read back must grow by exactly one
    // for "demo".
    report.Step("write and read the index", [&] {
        const Bytes before = token.ReadData("file_CSP");
        int entry = 0;
        token.WriteData("file_CSP", AddContainer(before, "demo", &entry));
        const Bytes after = token.ReadData("file_CSP");
        Expect(ListedContainers(after).size() == ListedContainers(before).size() + 1,
               "the index read back does not list the new container");
        return Names(after);
    });
    report.Step("write and read the NOTES files", [&] {
        const Bytes id = ToBytes("vesk demo token");
        const Bytes data = token.Random(48);
        token.WriteData("NOTES_ID", id);
        token.WriteData("NOTES_DATA", data);
        Expect(token.ReadData("NOTES_ID") == id && token.ReadData("NOTES_DATA") == data,
               "a NOTES file read back differs from what was written");
        return "NOTES_ID \"vesk demo token\", NOTES_DATA 48 bytes: both read back";
    });
    report.Step("store a self-signed certificate", [&] {
        // The certificate is made with the signature key, lasts 365 days, and must come back byte
        // for byte and check against signKey.
        const Bytes der = MakeSelfSignedCertificate(token, kSignKey, "vesk demo", 365);
        token.SetCert(kSignKey, der);
        const Bytes back = token.GetCert(kSignKey);
        Expect(back == der, "the certificate read back differs from the one stored");
        Expect(CertificateSignedBy(back, signKey),
               "OpenSSL does not accept the certificate's signature");
        dir.Put("sign-cert.pem", CertificatePem(back));
        return CertificateSubject(back) + ", " + std::to_string(der.size()) +
               " bytes, read back, signature checked";
    });
    report.Step("change the user PIN", [&] {
        token.ChangePin(kUserPin, kTemporaryPin);
        token.VerifyPin(kTemporaryPin);
        return std::string("7395 -> 2580, new PIN accepted");
    });
    // Unblocking with the SO PIN sets the user PIN back to 7395, which the closing text reports.
    report.Step("restore it with the SO PIN", [&] {
        token.UnblockPin(kSoPin, kUserPin);
        token.VerifyPin(kUserPin);
        return std::string("unblocked to 7395, PIN accepted");
    });
    output.Line("\n" + Closing(own));
    // count() is 14 here, since a failed step throws before this line is reached.
    report.Finish("demo: all " + std::to_string(report.count()) + " steps succeeded");
    return kExitOk;
}

}  // namespace vtool

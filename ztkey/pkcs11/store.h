// How the bridge's records are kept as PKCS#11 objects on the token.
//
//  container marker  CKO_DATA, application "ztkey container", label = name,
//                    value = name
//  keys              CKO_PUBLIC_KEY / CKO_PRIVATE_KEY (RSA), label = name,
//                    CKA_ID = name bytes followed by one byte key type
//  certificate       CKO_CERTIFICATE (X.509), same label and CKA_ID
//  data file N       CKO_DATA, application "ztkey file N", label = version
//                    number in decimal; the highest version is the content.
//                    An empty content is labelled "<version> empty" with a
//                    one-byte placeholder value: some tokens refuse objects
//                    without a value
//  wrong user PINs   CKO_DATA, application "ztkey user PIN", label = count
//
// Every object is a public token object except the private keys, where the
// token allows it; a token that refuses public data objects gets private
// ones (see Privacy).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "attributes.h"
#include "registry.h"

namespace ztp11 {

constexpr size_t kMaxContainerName = 255;
constexpr uint32_t kMaxFileSize = 65536;
constexpr uint32_t kMaxCertificateSize = 65536;

Bytes KeyId(const std::string& container, uint32_t keyType);
// The CKA_ID of the container's key of `keyType`: ours, or the foreign pair's.
Bytes KeyIdOf(const ContainerRef& container, uint32_t keyType);

// Key pairs that other tools made (any RSA key whose CKA_ID is not ours)
// are containers too, named by their CKA_LABEL when one pair alone has it,
// or by the hex of their CKA_ID. The CKA_ID of the pair that `name` names;
// throws Failure{kAmbiguous} when the label names more than one.
std::optional<Bytes> FindForeignPair(Objects& objects, const std::string& name);
// Whether a foreign key may serve as the exchange (decrypt) or signature
// key: by CKA_DECRYPT / CKA_SIGN of its private key, or of its public key
// (CKA_ENCRYPT / CKA_VERIFY) when the private key is not visible.
// The names under which every foreign pair opens (see FindForeignPair), sorted.
std::vector<std::string> ForeignPairNames(Objects& objects);
bool ForeignKeyServes(Objects& objects, const Bytes& id, uint32_t keyType);

// What the token does with a public data object, found out once per token
// with a session object (nothing is written to the token for it).
Privacy DataPrivacy(Objects& objects, std::atomic<Privacy>& known);

// Creates the object that `make(isPrivate)` describes, public unless the
// token refuses public ones of its kind; `known` remembers the answer.
CK_OBJECT_HANDLE CreatePreferPublic(Objects& objects, std::atomic<Privacy>& known,
                                    const std::function<Attributes(bool isPrivate)>& make);

std::vector<CK_OBJECT_HANDLE> FindContainer(Objects& objects, const std::string& name);
CK_OBJECT_HANDLE CreateContainerMarker(Objects& objects, std::atomic<Privacy>& known,
                                       const std::string& name);

std::vector<CK_OBJECT_HANDLE> FindById(Objects& objects, CK_OBJECT_CLASS cls, const Bytes& id);

// The names of every container marker, sorted, each once.
std::vector<std::string> ContainerNames(Objects& objects);

// Oldest first; the last one is the file's content.
std::vector<FileVersion> FileVersions(Objects& objects, uint32_t fileId);
FileVersion CreateFileVersion(Objects& objects, std::atomic<Privacy>& known, uint32_t fileId,
                              uint64_t number, const Bytes& content);
Bytes FileContent(Objects& objects, const FileVersion& version);
// The content of a version found earlier, if its object is still that
// version of that file (a module may give a destroyed object's handle to
// another object): one module call.
std::optional<Bytes> ContentIfVersionOf(Objects& objects, const FileVersion& version,
                                        uint32_t fileId);

// Wrong user PINs in a row after which the bridge refuses the user PIN.
constexpr uint32_t kMaxWrongUserPins = 10;

uint32_t WrongUserPins(Objects& objects);
void SetWrongUserPins(Objects& objects, uint32_t count);

}  // namespace ztp11

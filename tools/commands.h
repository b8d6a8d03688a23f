// The commands: each a name, its help text and a function that runs it
// with the words after its name and returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "output.h"

namespace vtool {

using Words = std::vector<std::string>;
using Handler = int (*)(const Words& words, Output& output);

struct Command {
    const char* name;   // "info", "key generate"
    const char* usage;  // one line
    const char* help;   // the rest of `vesk-tool COMMAND --help`
    Handler run;
};

const std::vector<Command>& AllCommands();
// Other names a person may type for a command: "ls" for "list".
const char* CommandForAlias(const std::string& word);

int RunInfo(const Words&, Output&);
int RunFormat(const Words&, Output&);
int RunRandom(const Words&, Output&);
int RunPinVerify(const Words&, Output&);
int RunPinChange(const Words&, Output&);
int RunPinUnblock(const Words&, Output&);
int RunKeyGenerate(const Words&, Output&);
int RunKeyImport(const Words&, Output&);
int RunKeyExport(const Words&, Output&);
int RunKeyDelete(const Words&, Output&);
int RunList(const Words&, Output&);
int RunContainerDelete(const Words&, Output&);
int RunIndexRemove(const Words&, Output&);
int RunCertDelete(const Words&, Output&);
int RunCertRequest(const Words&, Output&);
int RunCertSelfsign(const Words&, Output&);
int RunSign(const Words&, Output&);
int RunVerify(const Words&, Output&);
int RunEncrypt(const Words&, Output&);
int RunDecrypt(const Words&, Output&);
int RunDataRead(const Words&, Output&);
int RunDataWrite(const Words&, Output&);
int RunIndexShow(const Words&, Output&);
int RunIndexAdd(const Words&, Output&);
int RunCertSet(const Words&, Output&);
int RunCertGet(const Words&, Output&);
int RunDemo(const Words&, Output&);

}  // namespace vtool

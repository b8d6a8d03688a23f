// Byte strings, hex text and whole-file input and output.
#pragma once

#include <string>
#include <vector>

namespace vtool {

using Bytes = std::vector<unsigned char>;

std::string Hex(const Bytes& bytes);
// Reads a whole file, or standard input for "-".
Bytes ReadInput(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace vtool

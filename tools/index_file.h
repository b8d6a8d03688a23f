// The container index as the token keeps it, in its file "file_CSP".
#pragma once

#include "bytes.h"
#include "token.h"

namespace vtool {

inline constexpr char kIndexFile[] = "file_CSP";

// A token that has never had an index gives an empty one.
Bytes ReadIndexFile(Token& token);

}  // namespace vtool

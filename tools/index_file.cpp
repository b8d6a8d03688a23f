#include "index_file.h"

#include "errors.h"

namespace vtool {

Bytes ReadIndexFile(Token& token) {
    try {
        return token.ReadData(kIndexFile);
    } catch (const ToolError& error) {
        if (error.code == -7) {  // no such file
            return {};
        }
        throw;
    }
}

}  // namespace vtool

#include "index_file.h"

#include "errors.h"
#include "vesk.h"

namespace vtool {

Bytes ReadIndexFile(Token& token) {
    try {
        return token.ReadData(kIndexFile);
    } catch (const ToolError& error) {
        if (error.code == VESK_E_REFUSED) {  // no such file
            return {};
        }
        throw;
    }
}

}  // namespace vtool

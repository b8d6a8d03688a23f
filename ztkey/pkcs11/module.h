// The PKCS#11 module: loaded and initialised once per process, on first use,
// and finalised when this library is unloaded (finalising earlier would end
// every session and every login).
#pragma once

#include <p11-kit/pkcs11.h>

namespace ztp11 {

// The module's function list; throws Failure{kNoModule} when the module
// cannot be loaded or initialised (a later call tries again).
CK_FUNCTION_LIST* Module();

// Finalises the module and initialises it again; false when it did not
// (the module was initialised by someone else in the process, or failed).
// Only for a caller that made sure the bridge holds no session.
bool RestartModule();

// Whether a call since the last look at the token failed as a module that
// lost its state does (CKR_GENERAL_ERROR and the like).
bool ModuleSuspect();
void ClearModuleSuspect();

// Throws Failure{rv} when rv is not CKR_OK.
void Check(CK_RV rv);

// Path of the module: $ZTKEY_PKCS11_MODULE, else SoftHSM2's.
const char* ModulePath();

}  // namespace ztp11

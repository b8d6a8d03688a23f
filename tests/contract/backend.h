// What the contract suite needs from the token library under test beyond
// the ZT_ functions: a token in slot 0 back in its first state (SO PIN
// 482916, user PIN 7395, nothing stored, nobody logged in), and the
// token's profile (token_profile.h: Token(), UseRealLockout()).
#pragma once

#include "token_profile.h"

void FreshToken();

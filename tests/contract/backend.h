// What the contract suite needs from the token library under test beyond
// the ZT_ functions: a token in slot 0 back in its first state (SO PIN
// 482916, user PIN 7395, nothing stored, nobody logged in).
#pragma once

void FreshToken();

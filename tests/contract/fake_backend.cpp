#include "backend.h"
#include "fake_token.h"

void FreshToken() { ztfake::Reset(); }

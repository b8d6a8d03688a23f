// Seams for tests that stop the bridge in the middle of an operation. They
// exist only in test builds (VESK_TEST_HOOKS); the shipped library has none.
#pragma once

#if defined(VESK_TEST_HOOKS)
namespace ztp11::testhooks {

// Called by ZT_WriteUserFile between making the new version and destroying
// the old ones; a test sets it to stop a write right there.
extern void (*g_betweenFileWriteSteps)();

}  // namespace ztp11::testhooks
#endif

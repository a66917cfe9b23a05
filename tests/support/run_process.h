// The test helpers now live in tests/harness/. This header stays only for the test files that
// still include it from here, and goes once they include tests/harness/run_process.h.
#pragma once

#include "tests/harness/run_process.h"

namespace testsupport = harness;

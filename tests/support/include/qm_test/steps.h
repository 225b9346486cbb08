#pragma once
// Long end-to-end runs as a sequence of named steps: every failure inside a step carries the
// step's name, and a fatal one ends the run there, since later steps build on it.
#include <gtest/gtest.h>

#define QM_TEST_STEP(step)               \
    do {                                 \
        SCOPED_TRACE("step " #step);     \
        ASSERT_NO_FATAL_FAILURE(step()); \
    } while (0)

// Test entry point: the program's own application object (offscreen unless a
// display is given) so that logic and windows can be tested alike, then GoogleTest.
// An error that escapes an event handler is caught there as in the program; in a
// test it fails the test that let it escape, instead of ending the run.
#include "core/ui/GuardedApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    app.setRecovery([] { ADD_FAILURE() << "an error escaped an event handler (its text is on standard error)"; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

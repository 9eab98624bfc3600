#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TempHome.h"

#include <csignal>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

#ifdef SIGPIPE
    // The in-test HTTP servers write to clients that may already have hung up (a capped body).
    std::signal (SIGPIPE, SIG_IGN);
#endif

    // Nothing a test does may reach the real home folder, not even the framework's own settings.
    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

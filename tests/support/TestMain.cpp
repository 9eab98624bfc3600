#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TempHome.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Nothing a test does may reach the real home folder, not even the framework's own settings.
    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

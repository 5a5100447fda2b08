#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The test thread is the message thread: timers, components and hosted plug-ins
// all expect one to exist.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

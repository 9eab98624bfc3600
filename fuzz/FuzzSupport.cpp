#include "FuzzSupport.h"

#include "TempHome.h"

#include <juce_events/juce_events.h>

void initialiseFuzzEnvironment()
{
    static TempHome home;
    // Never shut down: at exit the framework's own statics may already be gone.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

void releaseUnusedNames() { juce::StringPool::getGlobalPool().garbageCollect(); }

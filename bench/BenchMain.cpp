#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "EngineBenchmarks.h"
#include "TempHome.h"

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The processor makes its preset folder in the user's Documents; keep it, and the
    // framework's own settings, out of the real home folder.
    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    registerEngineBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

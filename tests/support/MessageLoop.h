#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
// The framework's own dispatch step (Linux and Windows); the product library is built without
// modal loops, so runDispatchLoopUntil is not there to call.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

/** Delivers messages and timer callbacks on the calling thread, which must be the message
    thread, until done() holds. */
template <typename Done>
void runMessageLoopUntil (Done&& done)
{
    while (! done())
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

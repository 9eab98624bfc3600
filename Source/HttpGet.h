#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <optional>

// One HTTP GET for a background job that must end when told to, whatever the network or the
// system's name resolver does, and leave nothing of ours running once it has returned.

struct HttpGetLimits
{
    int connectionTimeoutMs = 15000;
    std::chrono::steady_clock::time_point deadline; // the whole exchange, name lookup included
    size_t maxBodyBytes = 64 * 1024;                // a longer body is a failed exchange
};

struct HttpAnswer
{
    int status = 0; // of the last response, after up to five redirects
    juce::MemoryBlock body;
};

/** The status and the whole body; nothing when the exchange fails or is cut off (the deadline,
    the body cap, or `stop` turning true, seen within about 50 ms). The platform's own client. */
std::optional<HttpAnswer> httpGet (const juce::URL& url, const HttpGetLimits& limits, const std::atomic<bool>& stop);

/** The framework's URL stream, with a watchdog that cancels it; where it blocks in a name lookup
    (its Linux client waits for one when cancelled), so does this. */
std::optional<HttpAnswer> httpGetWithFrameworkStream (const juce::URL& url, const HttpGetLimits& limits,
                                                      const std::atomic<bool>& stop);

#if JUCE_LINUX
/** libcurl driven step by step on the calling thread. A name lookup cut off goes on in libcurl's
    own resolver thread and ends there by itself; libcurl is kept loaded for it. */
std::optional<HttpAnswer> httpGetWithCurl (const juce::URL& url, const HttpGetLimits& limits,
                                           const std::atomic<bool>& stop);
#endif

#include <gtest/gtest.h>

#include "HttpGet.h"
#include "LocalHttpServer.h"

#include <thread>

// Both clients behind the update check, against the same local server: the platform's own
// (libcurl here) and the framework's stream that other platforms use.

namespace
{
using Clock = std::chrono::steady_clock;
using Get = std::optional<HttpAnswer> (*) (const juce::URL&, const HttpGetLimits&, const std::atomic<bool>&);

HttpGetLimits limitsWithDeadline (int deadlineMs)
{
    HttpGetLimits limits;
    limits.connectionTimeoutMs = 120000; // never what ends a test
    limits.deadline = Clock::now() + std::chrono::milliseconds (deadlineMs);
    limits.maxBodyBytes = 1024;
    return limits;
}
} // namespace

TEST (HttpGet, BothClientsAnswerCapAndStopAlike)
{
    // How soon after the deadline or a stop each one must be done: libcurl is stepped here with
    // short waits; the framework's Linux stream waits in its own select for up to a second.
    struct Client
    {
        const char* name;
        Get get;
        int slackMs;
    };
    const Client clients[] = {{"libcurl", httpGetWithCurl, 1000},
                              {"framework stream", httpGetWithFrameworkStream, 2000}};
    for (const auto& [client, get, slackMs] : clients)
    {
        std::atomic<bool> stop{false};
        {
            LocalHttpServer server;
            server.setAnswer ({404, "not here"});
            const auto answer = get (juce::URL (server.baseAddress()), limitsWithDeadline (20000), stop);
            ASSERT_TRUE (answer.has_value()) << client;
            EXPECT_EQ (answer->status, 404) << client;
            EXPECT_EQ (answer->body.toString(), "not here") << client;
        }
        {
            LocalHttpServer server;
            server.setAnswer ({200, std::string (1024, 'x')});
            EXPECT_TRUE (get (juce::URL (server.baseAddress()), limitsWithDeadline (20000), stop).has_value()) << client;
            server.setAnswer ({200, std::string (1025, 'x')});
            EXPECT_FALSE (get (juce::URL (server.baseAddress()), limitsWithDeadline (20000), stop).has_value())
                << client << ": a body over the cap";
        }
        {
            LocalHttpServer server;
            server.setAnswer ({200, {}, true});
            const auto start = Clock::now();
            EXPECT_FALSE (get (juce::URL (server.baseAddress()), limitsWithDeadline (300), stop).has_value()) << client;
            const auto took = Clock::now() - start;
            EXPECT_GE (took, std::chrono::milliseconds (280)) << client;
            EXPECT_LT (took, std::chrono::milliseconds (300 + slackMs)) << client << ": the deadline";
        }
        {
            LocalHttpServer server;
            server.setAnswer ({200, {}, true});
            std::thread stopper ([&]
                                 {
                                     std::this_thread::sleep_for (std::chrono::milliseconds (200));
                                     stop = true; });
            const auto start = Clock::now();
            EXPECT_FALSE (get (juce::URL (server.baseAddress()), limitsWithDeadline (20000), stop).has_value()) << client;
            EXPECT_LT (Clock::now() - start, std::chrono::milliseconds (200 + slackMs)) << client << ": a stop";
            stopper.join();
        }
    }
}

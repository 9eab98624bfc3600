/*
 * Runs the update check against a local server and a resolver that can be made to stall, and
 * checks which answers count as a newer version and how soon a check ends. A test sets the
 * address, limits and answer first, then starts the check, which works in the background, and
 * polls the running flag or the server's request count. The result sits in a field guarded by the
 * processor's update lock. Tests plant an old version there to tell a check that cleared it from
 * one that wrote nothing.
 */
#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "PluginProcessor.h"
#include "TempHome.h"
#include "UpdateCheck.h"

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <thread>

namespace
{
// Lookups of this reserved name stall, as with a name server that never answers, until the
// test lets them go (or 10 s pass); every other name goes to the C library's resolver.
constexpr const char* stalledName = "lookup-stalls.invalid";

// Global because the resolver function below has a fixed signature and no object to reach it
// through. The mutex guards both fields. With released true at the start, a lookup of the stalled
// name returns at once while no test holds it.
struct StalledLookupState
{
    std::mutex mutex;
    std::condition_variable changed;
    int stalled = 0;
    bool released = true;
} stalledLookups;

// While alive, lookups of the stalled name stall; on its way out it lets them all go and waits
// until none is left inside the resolver stand-in.
class StalledLookups
{
public:
    StalledLookups()
    {
        // With a proxy set in the environment the client would leave the lookup to the proxy and
        // never reach the stalled name here. Both spellings are set because clients differ in
        // which they read.
        setenv ("no_proxy", (juce::String ("127.0.0.1,") + stalledName).toRawUTF8(), 1);
        setenv ("NO_PROXY", (juce::String ("127.0.0.1,") + stalledName).toRawUTF8(), 1);
        const std::lock_guard<std::mutex> lock (stalledLookups.mutex);
        stalledLookups.released = false;
    }

    ~StalledLookups()
    {
        std::unique_lock<std::mutex> lock (stalledLookups.mutex);
        stalledLookups.released = true;
        stalledLookups.changed.notify_all();
        // Each lookup signals as it leaves, which wakes this wait. Without it a lookup could still
        // be inside when the next test starts to count.
        stalledLookups.changed.wait (lock, []
                                     { return stalledLookups.stalled == 0; });
    }

    // Counts the lookups inside at this moment, not those made so far: a second one brings the
    // count to 2 only while the first still stalls.
    bool waitUntilStalled (int count)
    {
        std::unique_lock<std::mutex> lock (stalledLookups.mutex);
        return stalledLookups.changed.wait_for (lock, std::chrono::seconds (10), [count]
                                                { return stalledLookups.stalled >= count; });
    }

    int stalledNow()
    {
        const std::lock_guard<std::mutex> lock (stalledLookups.mutex);
        return stalledLookups.stalled;
    }
};
} // namespace

// Defined in the test program, so it takes the place of the C library's function for calls bound
// at load time. The C linkage keeps the name unmangled, without which it would replace nothing.
extern "C" int getaddrinfo (const char* name, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (name != nullptr && std::strcmp (name, stalledName) == 0)
    {
        std::unique_lock<std::mutex> lock (stalledLookups.mutex);
        ++stalledLookups.stalled;
        stalledLookups.changed.notify_all();
        // Waiting gives up the mutex, so several lookups can stall together and the tests can read
        // the count meanwhile.
        stalledLookups.changed.wait_for (lock, std::chrono::seconds (10), []
                                         { return stalledLookups.released; });
        --stalledLookups.stalled;
        stalledLookups.changed.notify_all();
        return EAI_AGAIN;
    }

    using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    // Finds the next definition after this one. Calling the function by name would come straight
    // back here.
    static const auto next = reinterpret_cast<Lookup> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return next (name, service, hints, result);
}

namespace
{
class UpdateCheck : public ::testing::Test
{
protected:
    TempHome home;
    LocalHttpServer server;
    // Held by pointer so that a test can delete it during a check. Declared below the server, it
    // is destroyed first, so the server is still there while an unfinished check is ended.
    std::unique_ptr<TarnvoltAudioProcessor> processor = std::make_unique<TarnvoltAudioProcessor>();

    void SetUp() override
    {
        processor->updateServiceBase = server.baseAddress();
        processor->updateCheckLimits.connectionTimeoutMs = 5000;
    }

    // The check never needs the message thread, so waiting here cannot hold it up.
    bool waitForCheckToEnd (int maxMs = 20000)
    {
        // Ends at once when the flag is down, so it relies on the flag being up by the time the
        // start call returns.
        for (int waited = 0; processor->updateCheckRunning.load(); waited += 5)
        {
            if (waited > maxMs)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    bool waitForRequests (int count)
    {
        for (int waited = 0; server.requestCount() < count; waited += 5)
        {
            if (waited > 20000)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    juce::String runCheck (LocalHttpServer::Answer answer)
    {
        server.setAnswer (std::move (answer));
        const int requestsBefore = server.requestCount();
        startUpdateCheck (*processor);
        EXPECT_TRUE (waitForCheckToEnd());
        // Without this a check that never started would pass off the version already stored as its
        // result. The count is relative because one test runs many checks on the same server.
        EXPECT_EQ (server.requestCount(), requestsBefore + 1) << "no check started";
        return getLatestVersion (*processor);
    }
};

// The argument goes in as raw JSON, so a text has to bring its own quotes: 1 makes a number, "1"
// in quotes a text.
std::string versionObject (const std::string& versionJson) { return "{\"version\": " + versionJson + "}"; }
} // namespace

TEST_F (UpdateCheck, AsksTheServiceForTheProductByName)
{
    runCheck ({200, versionObject ("\"0.1.10\"")});
    EXPECT_EQ (server.lastRequestLine(), "GET /api/version.php?product=Tarnvolt HTTP/1.1");
    EXPECT_EQ (server.requestCount(), 1);
}

TEST_F (UpdateCheck, AnswerTable)
{
    const std::string pad (60 * 1024, 'x');
    struct Row
    {
        const char* what;
        LocalHttpServer::Answer answer;
        std::string stored;
    };
    // An empty last field means that nothing newer is stored. The part 4294967305 is 2^32 + 9:
    // wrapped to 32 bits it would be 9, equal to the running 0.1.9, and the update would be
    // missed. The size rows put the body cap between 60 KiB and 1 MiB, and the last two put the
    // longest version at 4 + 28 = 32 characters.
    const Row rows[] = {
        {"newer", {200, versionObject ("\"0.1.10\"")}, "0.1.10"},
        {"the running version", {200, versionObject ("\"0.1.9\"")}, ""},
        {"equal with a zero part", {200, versionObject ("\"0.1.9.0\"")}, ""},
        {"older", {200, versionObject ("\"0.1.8\"")}, ""},
        {"a number", {200, versionObject ("1")}, "1"},
        {"blanks around", {200, versionObject ("\"  0.2.0 \"")}, "0.2.0"},
        {"a part too large for an int", {200, versionObject ("\"0.1.4294967305\"")}, "0.1.4294967305"},
        {"status 404", {404, versionObject ("\"9.0\"")}, ""},
        {"not JSON", {200, "version 9.0"}, ""},
        {"a JSON array", {200, "[\"9.0\"]"}, ""},
        {"no version", {200, "{\"latest\": \"9.0\"}"}, ""},
        {"60 KiB body", {200, "{\"pad\": \"" + pad + "\", \"version\": \"0.3\"}"}, "0.3"},
        {"1 MiB body", {200, "{\"pad\": \"" + std::string (1024 * 1024, 'x') + "\", \"version\": \"0.3\"}"}, ""},
        // The framework's parser recurses once per level: a deep nest inside the size cap would
        // overflow the check's stack.
        {"nested far deeper than an answer", {200, "{\"version\": \"0.3\", \"x\": " + std::string (60000, '[')}, ""},
        {"nested a little besides", {200, "{\"notes\": [{\"a\": [[1]]}], \"version\": \"0.3\"}"}, "0.3"},
        {"brackets inside texts", {200, "{\"n\": \"" + std::string (100, '[') + "\\\"[{\", \"m\": '[{', \"version\": \"0.3\"}"}, "0.3"},
        // Its number reader sums digits without an overflow check.
        {"a number too long to read", {200, versionObject ("99999999999999999999")}, ""},
        {"an exponent too long to read", {200, versionObject ("1e99999999999")}, ""},
        {"the longest number it reads", {200, versionObject ("999999999999999999")}, "999999999999999999"},
        // It steps over a broken UTF-8 sequence by its first byte: here past the quote.
        {"a broken UTF-8 sequence", {200, "\xFB\"  {\"version\": 99999999999999999999}"}, ""},
        {"a version of 32 characters", {200, versionObject ("\"0.3." + std::string (28, '1') + "\"")}, "0.3." + std::string (28, '1')},
        {"a version too long to show", {200, versionObject ("\"0.3." + std::string (29, '1') + "\"")}, ""},
    };
    for (const auto& row : rows)
    {
        // A newer version left from before must be cleared by any answer that is not newer.
        {
            const juce::ScopedLock sl (processor->updateLock);
            processor->latestVersion = "7.7.7";
        }
        EXPECT_EQ (runCheck (row.answer), row.stored.c_str()) << row.what;
    }
}

TEST_F (UpdateCheck, AStalledServerIsCutOffAtTheDeadline)
{
    // Every limit of the transfer's own far beyond the test: only the deadline can end it.
    processor->updateCheckLimits.connectionTimeoutMs = 120000;
    processor->updateCheckLimits.deadlineMs = 300;
    {
        const juce::ScopedLock sl (processor->updateLock);
        processor->latestVersion = "7.7.7";
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (runCheck ({200, {}, true}), "") << "a check cut off is a failed check";
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the check did wait for its deadline and did not fail early for
    // another reason. The 20 ms below 300 leave room for timer rounding.
    EXPECT_GE (took, std::chrono::milliseconds (280));
    EXPECT_LT (took, std::chrono::milliseconds (1500));
}

TEST_F (UpdateCheck, AStalledNameLookupHoldsUpNeitherTheDeadlineNorTheDeletion)
{
    StalledLookups lookups;
    processor->updateServiceBase = juce::String ("https://") + stalledName + "/api";
    processor->updateCheckLimits.connectionTimeoutMs = 120000;
    processor->updateCheckLimits.deadlineMs = 300;
    {
        const juce::ScopedLock sl (processor->updateLock);
        processor->latestVersion = "7.7.7";
    }

    auto start = std::chrono::steady_clock::now();
    startUpdateCheck (*processor);
    // The lookup has to be inside the resolver first, so that the deadline falls during it.
    ASSERT_TRUE (lookups.waitUntilStalled (1));
    // Half of the 10 s a lookup stalls for, so the lookup cannot have ended the check by giving
    // up.
    ASSERT_TRUE (waitForCheckToEnd (5000)) << "the check waits for the lookup";
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1500));
    EXPECT_EQ (getLatestVersion (*processor), "") << "a check cut off is a failed check";

    // Out of reach now, so that only the deletion can end the second check.
    processor->updateCheckLimits.deadlineMs = 120000;
    startUpdateCheck (*processor);
    ASSERT_TRUE (lookups.waitUntilStalled (2));
    start = std::chrono::steady_clock::now();
    processor.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
    // The first lookup outlived its check and the second its processor, so neither was waited for.
    // They are let go when the local object above is destroyed.
    EXPECT_EQ (lookups.stalledNow(), 2) << "the lookups finish on their own, in the resolver's thread";
}

TEST_F (UpdateCheck, NoRequestWhenSwitchedOffOrWithoutAService)
{
    processor->updateCheckEnabled = false;
    startUpdateCheck (*processor);
    // Read straight after the start, with no wait: a refused check must not raise the flag even
    // briefly.
    EXPECT_FALSE (processor->updateCheckRunning.load());

    processor->updateCheckEnabled = true;
    processor->updateServiceBase = {};
    startUpdateCheck (*processor);
    EXPECT_FALSE (processor->updateCheckRunning.load());

    // What this build was configured with: tests and CI never name a real service.
    EXPECT_EQ (getDefaultUpdateServiceBase(), "");
    EXPECT_EQ (TarnvoltAudioProcessor().updateServiceBase, "");

    // Gives a request sent by mistake time to arrive before the count is read.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (server.requestCount(), 0);
}

TEST_F (UpdateCheck, OneCheckAtATime)
{
    server.setAnswer ({200, {}, true});
    startUpdateCheck (*processor);
    // Only once the request has arrived is it certain that the next two starts meet a check under
    // way.
    ASSERT_TRUE (waitForRequests (1));
    startUpdateCheck (*processor);
    startUpdateCheck (*processor);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (server.requestCount(), 1);
}

TEST_F (UpdateCheck, SwitchingOffLetsARunningCheckFinish)
{
    server.setAnswer ({200, versionObject ("\"0.2\"")});
    startUpdateCheck (*processor);
    // The setting decides whether a check starts. One already running still stores its result,
    // here 0.2.
    processor->updateCheckEnabled = false;
    ASSERT_TRUE (waitForCheckToEnd());
    EXPECT_EQ (getLatestVersion (*processor), "0.2");
}

TEST_F (UpdateCheck, CancellingAStalledCheckWritesNothing)
{
    {
        const juce::ScopedLock sl (processor->updateLock);
        processor->latestVersion = "7.7.7";
    }
    server.setAnswer ({200, {}, true});
    startUpdateCheck (*processor);
    ASSERT_TRUE (waitForRequests (1));

    // Returns once the worker has ended, so the flag and the version can be read without polling.
    // Unlike a check cut off at its deadline, which clears the stored version, a cancelled one
    // leaves 7.7.7 alone.
    processor->updateWorker.cancelAndJoin();
    EXPECT_FALSE (processor->updateCheckRunning.load());
    EXPECT_EQ (getLatestVersion (*processor), "7.7.7");
}

TEST_F (UpdateCheck, DeletingTheProcessorDuringAStalledCheckReturnsPromptly)
{
    processor->updateCheckLimits.deadlineMs = 120000;
    processor->updateCheckLimits.connectionTimeoutMs = 120000;
    server.setAnswer ({200, {}, true});
    startUpdateCheck (*processor);
    ASSERT_TRUE (waitForRequests (1));

    // Far below any of the limits above: the deletion cancels, it does not wait the check out.
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
}

TEST (VersionCompare, AgainstTheRunningVersion)
{
    // Parts are compared as numbers, so 10 is above 9, and a missing part equals 0. Text from the
    // first dash on is ignored: 0.1.9-beta counts as 0.1.9 and is not newer, while 1.0-rc1 counts
    // as 1.0 and is.
    const std::pair<const char*, bool> rows[] = {
        {"0.1.10", true},
        {"0.2", true},
        {"0.1.9.1", true},
        {"1.0-rc1", true},
        {"0.1.9", false},
        {"0.1.9-beta", false},
        {"0.1.9.0", false},
        {"0.1.8", false},
        {"", false},
        {"abc", false},
        {"-5", false},
        {"0.1.4294967305", true},
        {" 0.2", true},
        {"0.1.+10", true},
        {"0.1.-10", false},
        {"0..9", false},
        {"99999999999999999999.0", true},
    };
    for (const auto& [candidate, newer] : rows)
        EXPECT_EQ (isNewerVersion (candidate, runningVersion), newer) << "'" << candidate << "'";

    // The empty middle part is kept, so the 2 stays in third place and is not compared with
    // another version's second part.
    EXPECT_EQ (splitVersion ("1..2-x"), juce::StringArray ({"1", "", "2"}));
    EXPECT_TRUE (splitVersion ("").isEmpty());
    EXPECT_TRUE (splitVersion ("-beta").isEmpty());
}

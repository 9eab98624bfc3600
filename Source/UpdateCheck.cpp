#include "UpdateCheck.h"

#include "PluginProcessor.h"
#include "TextDecoding.h"
#include "TextNumbers.h"

#include <climits>
#include <cstring>

#ifndef TARNVOLT_UPDATE_SERVICE_HOST
#define TARNVOLT_UPDATE_SERVICE_HOST ""
#endif

juce::String getDefaultUpdateServiceBase()
{
    const juce::String host (TARNVOLT_UPDATE_SERVICE_HOST);
    return host.isEmpty() ? juce::String() : "https://" + host + "/api";
}

juce::StringArray splitVersion (const juce::String& version)
{
    const auto text = version.upToFirstOccurrenceOf ("-", false, false);
    if (text.isEmpty())
        return {};

    juce::StringArray parts;
    parts.addTokens (text, ".", "");
    return parts;
}

namespace
{
// The C library's atoi, except that a number too large for an int saturates instead of wrapping
// round: "0.1.4294967305" must not read as 0.1.9.
int versionPartValue (const juce::String& part)
{
    return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, readLeadingInteger (part));
}
} // namespace

bool isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    if (candidate.isEmpty())
        return false;

    const auto c = splitVersion (candidate), r = splitVersion (current);
    for (int i = 0; i < std::max (c.size(), r.size()); ++i)
    {
        const int a = i < c.size() ? versionPartValue (c[i]) : 0;
        const int b = i < r.size() ? versionPartValue (r[i]) : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

namespace
{
// What the framework's JSON parser does without a check: it recurses once per nesting level,
// sums an integer's digits in 64 bits and an exponent's in an int, and takes the character
// after a minus (and any white space) as a digit, even the end of the text. Read as it reads
// (texts in either quote, a backslash taking the next character with it), a body within
// these bounds can take it past none of them.
bool isWithinTheParsersLimits (const juce::String& text)
{
    int depth = 0, digits = 0, maxDigits = 18;
    juce::juce_wchar quote = 0, previous = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (c == '\\' && !p.isEmpty())
                p.getAndAdvance();
            else if (c == quote)
                quote = 0;
        }
        else if (c >= '0' && c <= '9')
        {
            if (++digits > maxDigits)
                return false;
        }
        else
        {
            if (c == '-')
            {
                auto next = p;
                while (next.isWhitespace())
                    ++next;
                if (*next < '0' || *next > '9')
                    return false;
            }

            digits = 0;
            const bool exponentSign = (c == '+' || c == '-') && (previous == 'e' || previous == 'E');
            if (!exponentSign)
                maxDigits = (c == 'e' || c == 'E') ? 6 : 18;

            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '{' || c == '[')
            {
                if (++depth > maxAnswerDepth)
                    return false;
            }
            else if ((c == '}' || c == ']') && depth > 0)
                --depth;
        }
        previous = c;
    }
    return true;
}
} // namespace

juce::String readVersionFromBody (const void* data, size_t size)
{
    // The framework's parser steps over a broken UTF-8 sequence by its first byte alone, so it
    // would read another text than the one checked here.
    if (!isWellFormedUtf8 (data, size))
        return {};
    // JSON text never holds one; the framework's text would end there, its parser may read on.
    if (std::memchr (data, 0, size) != nullptr)
        return {};
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);
    if (!isWithinTheParsersLimits (text))
        return {};

    const auto parsed = juce::JSON::parse (text);
    if (!parsed.isObject())
        return {};

    const auto version = parsed.getProperty ("version", juce::String()).toString().trim();
    return version.length() <= maxVersionLength ? version : juce::String();
}

//==============================================================================
UpdateCheckWorker::~UpdateCheckWorker() { cancelAndJoin(); }

bool UpdateCheckWorker::launch (int deadlineMs, std::function<void()> job)
{
    join(); // a finished earlier check

    cancelled = false;
    stopped = false;
    jobDone = false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (deadlineMs);
    try
    {
        jobThread = std::thread ([this, job = std::move (job)]
                                 {
                                     job();
                                     const std::lock_guard<std::mutex> lock (mutex);
                                     jobDone = true;
                                     wake.notify_all(); });
    }
    catch (const std::system_error&)
    {
        return false;
    }

    try
    {
        watchdogThread = std::thread ([this, deadline]
                                      { watch (deadline); });
    }
    catch (const std::system_error&)
    {
        // Without a watchdog the check must not run at all: it could outlast any deadline.
        cancelAndJoin();
    }
    return true;
}

void UpdateCheckWorker::watch (std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock (mutex);
    while (!jobDone)
    {
        if (cancelled || std::chrono::steady_clock::now() >= deadline)
        {
            stopped = true;
            // Repeated, because a stream cancelled before it has opened its connection opens it anyway.
            if (stream != nullptr)
                stream->cancel();
            wake.wait_for (lock, std::chrono::milliseconds (20));
        }
        else
        {
            wake.wait_until (lock, deadline);
        }
    }
}

void UpdateCheckWorker::cancelAndJoin()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;
        stopped = true;
        wake.notify_all();
    }
    join();
}

void UpdateCheckWorker::join()
{
    if (jobThread.joinable())
        jobThread.join();
    if (watchdogThread.joinable())
    {
        {
            // A job whose watchdog could not start never reported itself done to one.
            const std::lock_guard<std::mutex> lock (mutex);
            jobDone = true;
            wake.notify_all();
        }
        watchdogThread.join();
    }
}

bool UpdateCheckWorker::attach (juce::WebInputStream& s)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (stopped)
        return false;
    stream = &s;
    return true;
}

void UpdateCheckWorker::detach()
{
    const std::lock_guard<std::mutex> lock (mutex);
    stream = nullptr;
}

//==============================================================================
juce::String fetchLatestVersion (const juce::String& serviceBase, const UpdateCheckLimits& limits,
                                 UpdateCheckWorker& worker)
{
    if (serviceBase.isEmpty())
        return {};

    const juce::URL url (serviceBase + "/version.php?product=" + juce::URL::addEscapeChars ("Tarnvolt", false));
    juce::WebInputStream stream (url, false);
    stream.withConnectionTimeout (limits.connectionTimeoutMs).withNumRedirectsToFollow (5);

    if (!worker.attach (stream))
        return {};
    struct Detach
    {
        UpdateCheckWorker& w;
        ~Detach() { w.detach(); }
    } detachBeforeStreamGoes{worker};

    if (!stream.connect (nullptr) || worker.shouldStop() || stream.getStatusCode() != 200)
        return {};

    juce::MemoryOutputStream body;
    char buffer[512];
    while (!stream.isExhausted() && !worker.shouldStop())
    {
        const int n = stream.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        if (body.getDataSize() + (size_t) n > (size_t) limits.maxBodyBytes)
            return {};
        body.write (buffer, (size_t) n);
    }

    // A cut-off answer must not pass for a whole one.
    if (worker.shouldStop() || stream.isError())
        return {};

    return readVersionFromBody (body.getData(), body.getDataSize());
}

namespace
{
void checkForUpdate (TarnvoltAudioProcessor& processor, const juce::String& serviceBase, UpdateCheckLimits limits)
{
    const auto latest = fetchLatestVersion (serviceBase, limits, processor.updateWorker);

    if (!processor.updateWorker.wasCancelled())
    {
        const juce::ScopedLock sl (processor.updateLock);
        processor.latestVersion = isNewerVersion (latest, runningVersion) ? latest : juce::String();
    }

    processor.updateCheckRunning = false;
}
} // namespace

void startUpdateCheck (TarnvoltAudioProcessor& processor)
{
    if (!processor.updateCheckEnabled.load() || processor.updateServiceBase.isEmpty())
        return;
    if (processor.updateCheckRunning.exchange (true))
        return;

    const auto base = processor.updateServiceBase;
    const auto limits = processor.updateCheckLimits;
    if (!processor.updateWorker.launch (limits.deadlineMs,
                                        [&processor, base, limits]
                                        { checkForUpdate (processor, base, limits); }))
        processor.updateCheckRunning = false;
}

juce::String getLatestVersion (TarnvoltAudioProcessor& processor)
{
    const juce::ScopedLock sl (processor.updateLock);
    return processor.latestVersion;
}

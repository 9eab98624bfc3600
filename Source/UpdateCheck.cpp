#include "UpdateCheck.h"

#include "HttpGet.h"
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
    // "0.2.0-beta.1" gives 0, 2, 0. The suffix plays no part in comparisons, so 0.1.9-beta is not
    // newer than 0.1.9.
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

bool UpdateCheckWorker::launch (std::function<void()> job)
{
    if (jobThread.joinable())
        jobThread.join(); // a finished earlier check

    cancelled = false;
    try
    {
        jobThread = std::thread (std::move (job));
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

void UpdateCheckWorker::cancelAndJoin()
{
    cancelled = true;
    if (jobThread.joinable())
        jobThread.join();
}

//==============================================================================
juce::String fetchLatestVersion (const juce::String& serviceBase, const UpdateCheckLimits& limits,
                                 const std::atomic<bool>& stop)
{
    if (serviceBase.isEmpty())
        return {};

    const juce::URL url (serviceBase + "/version.php?product=" + juce::URL::addEscapeChars ("Tarnvolt", false));
    HttpGetLimits http;
    http.connectionTimeoutMs = limits.connectionTimeoutMs;
    http.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limits.deadlineMs);
    http.maxBodyBytes = (size_t) limits.maxBodyBytes;

    const auto answer = httpGet (url, http, stop);
    if (!answer.has_value() || answer->status != 200)
        return {};
    return readVersionFromBody (answer->body.getData(), answer->body.getSize());
}

namespace
{
void checkForUpdate (TarnvoltAudioProcessor& processor, const juce::String& serviceBase, UpdateCheckLimits limits)
{
    const auto latest = fetchLatestVersion (serviceBase, limits, processor.updateWorker.cancelFlag());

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
    if (!processor.updateWorker.launch ([&processor, base, limits]
                                        { checkForUpdate (processor, base, limits); }))
        processor.updateCheckRunning = false;
}

juce::String getLatestVersion (TarnvoltAudioProcessor& processor)
{
    const juce::ScopedLock sl (processor.updateLock);
    return processor.latestVersion;
}

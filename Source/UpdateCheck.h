#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

class TarnvoltAudioProcessor;

/** The version this build is; the update check announces only a newer one. */
inline constexpr const char* runningVersion = "0.1.9";

struct UpdateCheckLimits
{
    int connectionTimeoutMs = 15000;
    int deadlineMs = 30000;       // the whole exchange, name lookup included, however slowly the server answers
    int maxBodyBytes = 64 * 1024; // a longer answer is a failed check
};

/** "https://<host>/api" for the build's service host; empty (no check ever) when it has none. */
juce::String getDefaultUpdateServiceBase();

/** The text up to the first "-", split at every "."; empty parts kept, none for an empty text. */
juce::StringArray splitVersion (const juce::String& version);
/** Part by part as integers (blanks, a sign, digits; saturating), missing parts as 0. */
bool isNewerVersion (const juce::String& candidate, const juce::String& current);

/** The service's answer body to its "version", trimmed. Empty unless the body is UTF-8 text
    of one JSON object nested no deeper than `maxAnswerDepth` (the framework's parser recurses
    once per level), with no number longer than that parser can sum (18 digits, an exponent of
    6) and no minus without a digit after it, holding a "version" of at most
    `maxVersionLength` characters. */
juce::String readVersionFromBody (const void* data, size_t size);
inline constexpr int maxAnswerDepth = 16;
inline constexpr int maxVersionLength = 32;

/** The processor's one update-check thread. Owned and joined, never detached: the job ends soon
    after a cancel whatever the network or the name resolver does, so a stalled service delays
    neither the host nor the processor's deletion beyond a short wait. */
class UpdateCheckWorker
{
public:
    UpdateCheckWorker() = default;
    ~UpdateCheckWorker();

    /** Message thread: runs the job on a new thread; false when no thread could be started. */
    bool launch (std::function<void()> job);

    /** Message thread: tells the job to stop (it then stores nothing) and waits for it, which
        takes one of the job's short waits between the steps of its request. */
    void cancelAndJoin();

    /** The job's own thread: true once the check was cancelled. */
    const std::atomic<bool>& cancelFlag() const noexcept { return cancelled; }
    bool wasCancelled() const noexcept { return cancelled.load(); }

private:
    std::atomic<bool> cancelled{false};
    std::thread jobThread;

    JUCE_DECLARE_NON_COPYABLE (UpdateCheckWorker)
};

/** The service's "version", trimmed; empty on any failure, past the deadline or once `stop` is set. */
juce::String fetchLatestVersion (const juce::String& serviceBase, const UpdateCheckLimits& limits,
                                 const std::atomic<bool>& stop);

/** Message thread: starts a check when the user allows it, the build names a service and none runs. */
void startUpdateCheck (TarnvoltAudioProcessor& processor);

/** The newer version the last completed check found, or empty. */
juce::String getLatestVersion (TarnvoltAudioProcessor& processor);

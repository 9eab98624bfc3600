#include "HttpGet.h"

#include <thread>

#if JUCE_LINUX
#include <curl/curl.h>
#include <dlfcn.h>

#if LIBCURL_VERSION_NUM < 0x075700
#error "libcurl 7.87 or later is needed: CURLOPT_QUICK_EXIT lets a transfer go without waiting for its name lookup"
#endif
#endif

namespace
{
using Clock = std::chrono::steady_clock;

bool isCutOff (const HttpGetLimits& limits, const std::atomic<bool>& stop)
{
    return stop.load() || Clock::now() >= limits.deadline;
}
} // namespace

std::optional<HttpAnswer> httpGet (const juce::URL& url, const HttpGetLimits& limits, const std::atomic<bool>& stop)
{
#if JUCE_LINUX
    return httpGetWithCurl (url, limits, stop);
#else
    return httpGetWithFrameworkStream (url, limits, stop);
#endif
}

std::optional<HttpAnswer> httpGetWithFrameworkStream (const juce::URL& url, const HttpGetLimits& limits,
                                                      const std::atomic<bool>& stop)
{
    juce::WebInputStream stream (url, false);
    stream.withConnectionTimeout (limits.connectionTimeoutMs).withNumRedirectsToFollow (5);

    // The stream blocks while it connects and reads, so a watchdog cancels it from outside, again
    // and again: a stream cancelled before it has opened its connection opens it anyway.
    std::atomic<bool> finished{false};
    std::thread watchdog;
    try
    {
        watchdog = std::thread ([&]
                                {
                                    while (!finished.load())
                                    {
                                        if (isCutOff (limits, stop))
                                            stream.cancel();
                                        std::this_thread::sleep_for (std::chrono::milliseconds (20));
                                    } });
    }
    catch (const std::system_error&)
    {
        return std::nullopt; // unwatched, the stream could outlast any deadline
    }
    struct JoinBeforeTheStreamGoes
    {
        std::atomic<bool>& finished;
        std::thread& watchdog;
        ~JoinBeforeTheStreamGoes()
        {
            finished = true;
            watchdog.join();
        }
    } join{finished, watchdog};

    if (!stream.connect (nullptr) || isCutOff (limits, stop))
        return std::nullopt;

    HttpAnswer answer;
    answer.status = stream.getStatusCode();
    char buffer[512];
    while (!stream.isExhausted() && !isCutOff (limits, stop))
    {
        const int n = stream.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        if (answer.body.getSize() + (size_t) n > limits.maxBodyBytes)
            return std::nullopt;
        answer.body.append (buffer, (size_t) n);
    }

    // A cut-off answer must not pass for a whole one.
    if (isCutOff (limits, stop) || stream.isError())
        return std::nullopt;
    return answer;
}

#if JUCE_LINUX
namespace
{
// Once per process. A name lookup that a transfer leaves behind finishes in libcurl's resolver
// thread, which may outlive the plug-in: libcurl is pinned, so it stays mapped for that thread
// even when the host unloads the plug-in that brought it in.
bool isCurlReady()
{
    static const bool ready = []
    {
        Dl_info info{};
        const bool pinned = dladdr (reinterpret_cast<void*> (&curl_easy_init), &info) != 0 && info.dli_fname != nullptr && dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
        return pinned && curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    return ready;
}

struct CappedBody
{
    juce::MemoryBlock bytes;
    size_t maxBytes;
};

size_t appendToBody (char* data, size_t size, size_t count, void* user)
{
    auto& body = *static_cast<CappedBody*> (user);
    const auto n = size * count;
    if (body.bytes.getSize() + n > body.maxBytes)
        return 0; // libcurl ends the transfer with a write error
    body.bytes.append (data, n);
    return n;
}

struct CurlTransfer
{
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    bool added = false;

    ~CurlTransfer()
    {
        // With CURLOPT_QUICK_EXIT none of these waits for a name lookup still in progress.
        if (added)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
    }
};
} // namespace

std::optional<HttpAnswer> httpGetWithCurl (const juce::URL& url, const HttpGetLimits& limits,
                                           const std::atomic<bool>& stop)
{
    if (!isCurlReady())
        return std::nullopt;

    CurlTransfer transfer;
    auto* easy = transfer.easy;
    if (transfer.multi == nullptr || easy == nullptr)
        return std::nullopt;

    CappedBody body{{}, limits.maxBodyBytes};
    const auto address = url.toString (true);
    const auto agent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version; // as the framework's client
    // QUICK_EXIT is required: a library that refuses it would make the clean-up wait out a lookup.
    const bool ready = curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK && curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, 5L) == CURLE_OK && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectionTimeoutMs) == CURLE_OK && curl_easy_setopt (easy, CURLOPT_USERAGENT, agent.toRawUTF8()) == CURLE_OK && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, appendToBody) == CURLE_OK && curl_easy_setopt (easy, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    if (!ready || curl_multi_add_handle (transfer.multi, easy) != CURLM_OK)
        return std::nullopt;
    transfer.added = true;

    // Every step returns at once (the lookup runs in libcurl's own thread); the waits between
    // steps are short, so a stop or the deadline is seen within one of them.
    for (;;)
    {
        if (isCutOff (limits, stop))
            return std::nullopt;

        int running = 0;
        if (curl_multi_perform (transfer.multi, &running) != CURLM_OK)
            return std::nullopt;
        if (running == 0)
            break;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (limits.deadline - Clock::now()).count();
        if (curl_multi_poll (transfer.multi, nullptr, 0, (int) juce::jlimit<juce::int64> (1, 50, left), nullptr) != CURLM_OK)
            return std::nullopt;
    }

    CURLcode result = CURLE_RECV_ERROR;
    int queued = 0;
    while (const auto* message = curl_multi_info_read (transfer.multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;

    long status = 0;
    if (result != CURLE_OK || curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return std::nullopt;
    return HttpAnswer{(int) status, std::move (body.bytes)};
}
#endif

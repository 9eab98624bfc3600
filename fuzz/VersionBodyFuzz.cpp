// The version service's answer body, read as the update check reads it: never a crash, however
// deep the nesting (the read runs on a thread with a small stack, as a host's threads may
// have), and any version found is trimmed and short enough for the page's notice.

#include "FuzzSupport.h"
#include "UpdateCheck.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace
{
// One thread with a 256 KiB stack, kept for the whole session, reads each input in turn.
class SmallStackReader
{
public:
    SmallStackReader()
    {
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, 256 * 1024);
        pthread_t thread;
        const bool started = pthread_create (&thread, &attributes, run, this) == 0;
        pthread_attr_destroy (&attributes);
        if (!started)
            fuzzFailure ("no thread to read on");
        pthread_detach (thread);
    }

    juce::String read (const uint8_t* d, size_t n)
    {
        std::unique_lock<std::mutex> lock (mutex);
        data = d;
        size = n;
        pending = true;
        changed.notify_all();
        changed.wait (lock, [this]
                      { return !pending; });
        return std::move (version);
    }

private:
    static void* run (void* self)
    {
        auto& reader = *static_cast<SmallStackReader*> (self);
        std::unique_lock<std::mutex> lock (reader.mutex);
        for (;;)
        {
            reader.changed.wait (lock, [&]
                                 { return reader.pending; });
            reader.version = readVersionFromBody (reader.data, reader.size);
            reader.pending = false;
            reader.changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool pending = false;
    juce::String version;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& reader = *new SmallStackReader(); // never stopped: it may be mid-read at exit
    const auto version = reader.read (data, size);

    if (version.length() > maxVersionLength)
        fuzzFailure ("a version too long for the notice: " + version.substring (0, 64));
    if (version != version.trim())
        fuzzFailure ("a version with blanks around it: '" + version + "'");
    return 0;
}

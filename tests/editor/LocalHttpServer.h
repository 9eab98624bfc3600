/*
 * Answers HTTP requests from a background thread bound to a loopback port. The constructor opens
 * the socket and starts the thread, which takes one connection, reads to the end of the headers,
 * notes the request line, and sends the configured answer or stalls. One mutex guards the answer
 * and the request line shared with the test's thread; the counter and the stop flag are atomic.
 * The destructor raises the flag, closes the listener and joins, so the thread is gone before the
 * members it uses.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

// A one-answer-at-a-time HTTP server on 127.0.0.1, for code that must talk to a web service
// without the test ever leaving the machine.
class LocalHttpServer
{
public:
    struct Answer
    {
        int status = 200;
        std::string body;
        bool stall = false; // read the request, then say nothing until the server goes
    };

    LocalHttpServer()
    {
        // A proxy set in the environment must not see these requests.
        setenv ("no_proxy", "127.0.0.1", 1);
        setenv ("NO_PROXY", "127.0.0.1", 1);
        // Port 0 lets the system pick a free port; baseAddress reads it back.
        if (!listener.createListener (0, "127.0.0.1"))
            throw std::runtime_error ("no listening socket on 127.0.0.1");
        // Started in the body because the thread uses members declared after it, such as the flag
        // and the mutex, which must exist first.
        thread = std::thread ([this]
                              { serve(); });
    }

    ~LocalHttpServer()
    {
        stop = true;
        listener.close();
        thread.join();
    }

    void setAnswer (Answer a)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        answer = std::move (a);
    }

    juce::String baseAddress() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/api"; }
    int requestCount() const { return requests.load(); }

    juce::String lastRequestLine() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requestLine;
    }

private:
    void serve()
    {
        while (!stop)
        {
            // The 20 ms limit brings the loop back to the stop flag; waiting for a connection
            // directly could block the join.
            if (listener.waitUntilReady (true, 20) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client != nullptr)
                handle (*client);
        }
    }

    void handle (juce::StreamingSocket& client)
    {
        juce::String request;
        char buffer[1024];
        // Headers may arrive in pieces, so text is gathered until the blank line that ends them. A
        // request body is not waited for.
        while (!stop && !request.contains ("\r\n\r\n"))
        {
            if (client.waitUntilReady (true, 20) != 1)
                continue;
            const int n = client.read (buffer, (int) sizeof (buffer), false);
            // A client that closes early is neither counted nor recorded.
            if (n <= 0)
                return;
            request += juce::String::fromUTF8 (buffer, n);
        }

        Answer a;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            requestLine = request.upToFirstOccurrenceOf ("\r\n", false, false);
            a = answer;
        }
        // Raised after the request line is stored, so a test that sees the new count can read the
        // line that belongs to it.
        ++requests;

        if (a.stall)
        {
            // Returning would close the connection, as the caller owns the client. Until this
            // ends, no other client is served.
            while (!stop && client.isConnected())
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            return;
        }

        const std::string head = "HTTP/1.1 " + std::to_string (a.status) + " Whatever\r\nContent-Type: application/json\r\n" + "Content-Length: " + std::to_string (a.body.size()) + "\r\nConnection: close\r\n\r\n";
        const std::string all = head + a.body;
        for (size_t sent = 0; sent < all.size() && !stop;)
        {
            // A write may take fewer bytes than offered, so the loop advances by what was taken:
            // 100000 bytes go out as 65536 and 34464 at best.
            const int n = client.write (all.data() + sent, (int) std::min<size_t> (65536, all.size() - sent));
            if (n <= 0)
                return; // the client gave up reading
            sent += (size_t) n;
        }
    }

    juce::StreamingSocket listener;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    // Mutable so that the const lastRequestLine can lock it.
    mutable std::mutex mutex;
    Answer answer;
    juce::String requestLine;
};

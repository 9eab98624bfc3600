#pragma once

#include <cstdlib>
#include <string>

// Unsets DISPLAY while alive, so an editor made here gets no web view: a web view must never be
// made inside a plain test runner (the framework would fork it without exec).
class NoDisplay
{
public:
    NoDisplay()
    {
        if (const char* d = std::getenv ("DISPLAY"))
        {
            had = true;
            old = d;
        }
        unsetenv ("DISPLAY");
    }

    ~NoDisplay()
    {
        if (had)
            setenv ("DISPLAY", old.c_str(), 1);
    }

    NoDisplay (const NoDisplay&) = delete;
    NoDisplay& operator= (const NoDisplay&) = delete;

private:
    bool had = false;
    std::string old;
};

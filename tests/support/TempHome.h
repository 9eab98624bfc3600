#pragma once

#include <string>

// Points HOME (and the XDG documents folder) at a fresh temporary folder while alive and
// puts the previous values back afterwards. Anything that finds the user's Documents folder
// then lands inside it.
class TempHome
{
public:
    TempHome();
    ~TempHome();

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    const std::string& path() const { return folder; }
    std::string documentsPath() const { return folder + "/Documents"; }

private:
    std::string folder;
    std::string oldHome, oldDocs;
    bool hadHome = false, hadDocs = false;
};

/*
 * Sets up the folder before touching the environment, so a failure in the constructor leaves the
 * variables as they were.
 */
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempHome::TempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnvolt-home-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a temporary home folder");
    folder = pattern;
    std::filesystem::create_directories (documentsPath());

    if (const char* h = std::getenv ("HOME"))
        hadHome = true, oldHome = h;
    if (const char* d = std::getenv ("XDG_DOCUMENTS_DIR"))
        hadDocs = true, oldDocs = d;

    setenv ("HOME", folder.c_str(), 1);
    setenv ("XDG_DOCUMENTS_DIR", documentsPath().c_str(), 1);
}

TempHome::~TempHome()
{
    // A variable that was absent is removed again, not left set to an empty string.
    if (hadHome)
        setenv ("HOME", oldHome.c_str(), 1);
    else
        unsetenv ("HOME");

    if (hadDocs)
        setenv ("XDG_DOCUMENTS_DIR", oldDocs.c_str(), 1);
    else
        unsetenv ("XDG_DOCUMENTS_DIR");

    // Takes the error-code overload so that a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

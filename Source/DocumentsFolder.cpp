#include "DocumentsFolder.h"

#if JUCE_WINDOWS
    #include <shlobj.h>
#endif

juce::File getUserDocumentsFolder()
{
#if JUCE_WINDOWS
    WCHAR path[MAX_PATH + 256] = {};
    if (! SHGetSpecialFolderPathW (nullptr, path, CSIDL_PERSONAL, FALSE))
        return {};
    return juce::File (juce::String (path));
#else
    // The XDG documents folder (user-dirs.dirs), ~/Documents when none is configured.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
#endif
}

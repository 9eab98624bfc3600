/*
 * Turns a web view request path into bytes with a MIME type. getResource strips the query and the
 * leading slash, tries a copy in the development folder, then falls back to the compiled-in data,
 * searched by bare file name. The disk route keeps the request's folders, so a text check and a
 * containment check come before reading; the embedded route drops them. Both end in makeResource,
 * which copies the bytes into the returned resource.
 */
#include "ResourceProvider.h"

#include <BinaryData.h>

#include <map>

const juce::File& getWebUiDevFolder()
{
#ifdef TARNVOLT_WEBUI_DEV_FOLDER
    static const juce::File folder (TARNVOLT_WEBUI_DEV_FOLDER);
#else
    static const juce::File folder;
#endif
    return folder;
}

std::optional<juce::String> getAllowedDevOrigin()
{
    if (getWebUiDevFolder() == juce::File())
        return std::nullopt;
    // getOrigin keeps the scheme, host and port and drops the trailing slash, the form browsers
    // use in an Origin header.
    return juce::URL ("http://127.0.0.1:8417/").getOrigin();
}

const char* getMimeType (const juce::String& extension)
{
    static const std::map<juce::String, const char*> types{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"ttf", "font/ttf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"json", "application/json"},
    };
    // The keys are lower case, so the argument is folded to match: "PNG" finds "png". An empty
    // extension gets the default type.
    const auto found = types.find (extension.toLowerCase());
    return found != types.end() ? found->second : "application/octet-stream";
}

const char* getNamedResource (const char* resourceName, int& dataSizeInBytes)
{
    // Cleared first so that the early return below also leaves a size of 0.
    dataSizeInBytes = 0;
    if (resourceName == nullptr || *resourceName == 0)
        return nullptr;
    return BinaryData::getNamedResource (resourceName, dataSizeInBytes);
}

bool isPlainRelativePath (const juce::String& relativePath)
{
    // A juce::String ends at a NUL, so nothing after one can reach the checks below.
    if (relativePath.isEmpty() || relativePath.startsWithChar ('/') || relativePath.startsWithChar ('~') || relativePath.containsAnyOf ("\\:"))
        return false;

    // Whole segments are compared, so "a/../b" is refused while "a..b/c" passes.
    for (const auto& segment : juce::StringArray::fromTokens (relativePath, "/", ""))
        if (segment == "." || segment == "..")
            return false;

    return true;
}

namespace
{
juce::WebBrowserComponent::Resource makeResource (const void* data, size_t size, const juce::String& extension)
{
    const auto* bytes = static_cast<const std::byte*> (data);
    return {std::vector<std::byte> (bytes, bytes + size), getMimeType (extension)};
}

std::optional<juce::WebBrowserComponent::Resource> getDevelopmentCopy (const juce::String& relativePath,
                                                                       const juce::File& devFolder)
{
    // The text is judged before anything touches the disk; only then containment, existence, reading.
    if (devFolder == juce::File() || !isPlainRelativePath (relativePath))
        return std::nullopt;

    // getChildFile takes an absolute path as it stands and ignores the folder, so the text check
    // has to come before it.
    const auto file = devFolder.getChildFile (relativePath);
    if (!file.isAChildOf (devFolder) || !file.existsAsFile())
        return std::nullopt;

    juce::MemoryBlock contents;
    if (!file.loadFileAsData (contents))
        return std::nullopt;

    return makeResource (contents.getData(), contents.getSize(), file.getFileExtension().substring (1));
}

std::optional<juce::WebBrowserComponent::Resource> getEmbeddedCopy (const juce::String& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (fileName != BinaryData::originalFilenames[i])
            continue;

        int size = 0;
        const auto* data = getNamedResource (BinaryData::namedResourceList[i], size);
        if (data == nullptr)
            return std::nullopt;

        // fromLastOccurrenceOf returns the whole string when there is no dot; without this test a
        // file named "js" would be typed as JavaScript.
        const auto extension = fileName.containsChar ('.') ? fileName.fromLastOccurrenceOf (".", false, false)
                                                           : juce::String();
        return makeResource (data, (size_t) size, extension);
    }
    return std::nullopt;
}
} // namespace

std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& requestPath,
                                                                const juce::File& devFolder)
{
    const auto path = requestPath.upToFirstOccurrenceOf ("?", false, false);
    // "/css/app.css?v=2" becomes "css/app.css" here, and "app.css" for the embedded search. A path
    // with no slash becomes empty, which the disk route refuses.
    const auto relativePath = path == "/" ? juce::String ("index.html")
                                          : (path.containsChar ('/') ? path.fromFirstOccurrenceOf ("/", false, false)
                                                                     : juce::String());

    if (auto copy = getDevelopmentCopy (relativePath, devFolder))
        return copy;

    return getEmbeddedCopy (relativePath.fromLastOccurrenceOf ("/", false, false));
}

#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Serves the compiled-in page to the web view, found by file name whatever the request's folder.
// A development build may also serve a file from the page's source folder in its place.

/** The page's source folder in a development build that opted in; otherwise no folder at all. */
const juce::File& getWebUiDevFolder();

/** The local origin a development server may fetch from; set only when the development folder is. */
std::optional<juce::String> getAllowedDevOrigin();

/** The web view's request path (below the provider root, with any query) to a resource. */
std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& requestPath,
                                                                const juce::File& devFolder);

/** MIME type of an extension without its dot, in any case; "application/octet-stream" when unknown. */
const char* getMimeType (const juce::String& extension);

/** Bytes of a compiled-in file by resource name; null with size 0 for an unknown or empty name. */
const char* getNamedResource (const char* resourceName, int& dataSizeInBytes);

/** False for a relative path that could name anything outside the folder it is resolved in. */
bool isPlainRelativePath (const juce::String& relativePath);

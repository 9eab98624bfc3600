/*
 * Checks which request paths getResource answers, with what bytes and type, and which it refuses.
 * Without a development folder the answers are compared with the source files on disk. With one, a
 * temporary tree holds different text in each place, so the content shows whether the folder's
 * copy, the embedded copy or a file outside was served. The remaining tests cover the parts on
 * their own: the path check, the type table, lookup by resource name and the extra allowed origin.
 */
#include <gtest/gtest.h>

#include "ResourceProvider.h"

// Compares what is served with the page files as they are on disk now, whatever their content.

namespace
{
const juce::File webUi (TARNVOLT_WEBUI_SOURCE_DIR);
const juce::File juceScripts (TARNVOLT_JUCE_SCRIPTS_DIR);

juce::MemoryBlock bytesOf (const juce::WebBrowserComponent::Resource& r)
{
    return {r.data.data(), r.data.size()};
}

juce::MemoryBlock fileBytes (const juce::File& f)
{
    // A failed read is reported here and returns whatever was loaded, so the caller's comparison
    // still runs.
    juce::MemoryBlock block;
    EXPECT_TRUE (f.loadFileAsData (block)) << f.getFullPathName();
    return block;
}

// Each LF must directly follow a CR: CR LF twice passes, but one bare LF fails the whole block.
// Without any line end the result is false, so an empty file does not pass. A lone CR is not
// looked at.
bool hasOnlyCrLfLineEnds (const juce::MemoryBlock& block)
{
    const auto* c = static_cast<const char*> (block.getData());
    bool any = false;
    for (size_t i = 0; i < block.getSize(); ++i)
    {
        if (c[i] != '\n')
            continue;
        // Testing for index 0 first keeps the look back from reading before the block.
        if (i == 0 || c[i - 1] != '\r')
            return false;
        any = true;
    }
    return any;
}
} // namespace

TEST (ResourceProvider, ServesEveryPageFileByNameWithItsExactBytes)
{
    struct Row
    {
        const char* path;
        juce::File source;
        const char* mime;
        bool crLfText;
    };
    // A query is ignored, a bare slash means index.html, and the embedded files are found by the
    // last part of the path, so /other/knob.png still gives img/knob.png. The last column is false
    // for binary files and for the JUCE scripts, whose line ends are not checked.
    const Row rows[] = {
        {"/", webUi.getChildFile ("index.html"), "text/html", true},
        {"/?x=1", webUi.getChildFile ("index.html"), "text/html", true},
        {"/index.html?x=1", webUi.getChildFile ("index.html"), "text/html", true},
        {"/_shot.html?stage=3", webUi.getChildFile ("_shot.html"), "text/html", true},
        {"/ui.js", webUi.getChildFile ("ui.js"), "text/javascript", true},
        {"/anything/ui.js", webUi.getChildFile ("ui.js"), "text/javascript", true},
        {"/juce-bridge.js", webUi.getChildFile ("juce-bridge.js"), "text/javascript", true},
        {"/style.css", webUi.getChildFile ("style.css"), "text/css", true},
        {"/vesko-ui.css", webUi.getChildFile ("vesko-ui.css"), "text/css", true},
        {"/img/knob.png", webUi.getChildFile ("img/knob.png"), "image/png", false},
        {"/knob.png", webUi.getChildFile ("img/knob.png"), "image/png", false},
        {"/other/knob.png", webUi.getChildFile ("img/knob.png"), "image/png", false},
        {"/img/background.jpg", webUi.getChildFile ("img/background.jpg"), "image/jpeg", false},
        {"/img/credit.png", webUi.getChildFile ("img/credit.png"), "image/png", false},
        {"/img/logo.png", webUi.getChildFile ("img/logo.png"), "image/png", false},
        {"/img/plate.png", webUi.getChildFile ("img/plate.png"), "image/png", false},
        {"/img/screw.png", webUi.getChildFile ("img/screw.png"), "image/png", false},
        {"/fonts/digital-7.ttf", webUi.getChildFile ("fonts/digital-7.ttf"), "font/ttf", false},
        {"/juce/index.js", juceScripts.getChildFile ("index.js"), "text/javascript", false},
        {"/juce/check_native_interop.js", juceScripts.getChildFile ("check_native_interop.js"), "text/javascript",
         false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        const auto served = getResource (row.path, {});
        ASSERT_TRUE (served.has_value());
        EXPECT_EQ (served->mimeType, row.mime);
        const auto expected = fileBytes (row.source);
        EXPECT_TRUE (bytesOf (*served) == expected) << "differs from " << row.source.getFullPathName();
        if (row.crLfText)
        {
            EXPECT_TRUE (hasOnlyCrLfLineEnds (bytesOf (*served))) << "line ends must stay CR LF";
        }
    }
}

TEST (ResourceProvider, NothingForNamesThatAreNotExactlyAPageFile)
{
    // Names are case-sensitive, percent escapes are not decoded, and the leading slash is
    // required.
    for (const auto* path : {"/Index.html", "/img/", "", "/index%2Ehtml", "/ui%2ejs", "/nothing.js", "index.html",
                             "/INDEX.HTML?x=1"})
        EXPECT_FALSE (getResource (path, {}).has_value()) << "'" << path << "'";
}

TEST (ResourceProvider, DevelopmentCopiesStayInsideTheirFolder)
{
    // createTempFile only picks an unused name; the directory is made on the next line. The served
    // folder is a child of it, which leaves room for files just outside.
    const auto root = juce::File::createTempFile ("webui-dev");
    ASSERT_TRUE (root.createDirectory());
    const auto dev = root.getChildFile ("dev");
    // A failed assertion leaves only this lambda, not the test, so the setup that follows still
    // runs.
    const auto write = [] (const juce::File& f, const char* text)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText (text));
    };
    write (dev.getChildFile ("img/knob.png"), "dev knob");
    write (dev.getChildFile ("notes.txt"), "dev notes");
    write (dev.getChildFile ("data.JSON"), "{}");
    // A folder really named with percent signs. Decoding the name would lead to the parent, where
    // there is no marker.txt.
    write (dev.getChildFile ("%2e%2e/marker.txt"), "literal folder");
    write (root.getChildFile ("secret.txt"), "outside");
    // Shares its name with an embedded file but has other content, so serving it by mistake would
    // show.
    write (root.getChildFile ("knob.png"), "outside knob");

    // Fetched without a development folder, as the reference for rows that must fall back to the
    // embedded copy.
    const auto embeddedKnob = getResource ("/knob.png", {});
    ASSERT_TRUE (embeddedKnob.has_value());

    struct Row
    {
        juce::String path;
        const char* served; // the text served, "embedded knob", or null for nothing
        const char* mime;
    };
    // The folder's file at the exact path comes first, then the embedded file with the same last
    // name. So /../knob.png is refused in the folder yet still finds the embedded knob, while
    // /../secret.txt has no embedded match and gives nothing. Backslashes do not separate parts,
    // so the last name in those rows is the whole remaining text and matches nothing.
    const Row rows[] = {
        {"/img/knob.png", "dev knob", "image/png"},
        {"/knob.png", "embedded knob", "image/png"},
        {"/notes.txt", "dev notes", "application/octet-stream"},
        {"/data.JSON", "{}", "application/json"},
        {"/%2e%2e/marker.txt", "literal folder", "application/octet-stream"},
        {"/../secret.txt", nullptr, nullptr},
        {"/img/../../secret.txt", nullptr, nullptr},
        {"/../knob.png", "embedded knob", "image/png"},
        {"/./img/knob.png", "embedded knob", "image/png"},
        {"/%2e%2e/secret.txt", nullptr, nullptr},
        {"//" + root.getChildFile ("secret.txt").getFullPathName().substring (1), nullptr, nullptr},
        {"//" + root.getChildFile ("knob.png").getFullPathName().substring (1), "embedded knob", "image/png"},
        {"/~/secret.txt", nullptr, nullptr},
        {"/..\\secret.txt", nullptr, nullptr},
        {"/img\\..\\..\\knob.png", nullptr, nullptr},
        {"/C:/secret.txt", nullptr, nullptr},
        {"/img", nullptr, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path.toStdString());
        const auto served = getResource (row.path, dev);
        if (row.served == nullptr)
        {
            EXPECT_FALSE (served.has_value());
            continue;
        }
        ASSERT_TRUE (served.has_value());
        EXPECT_EQ (served->mimeType, row.mime);
        // The image is compared as raw bytes with the reference, the small development files as
        // text.
        if (juce::String (row.served) == "embedded knob")
            EXPECT_TRUE (served->data == embeddedKnob->data);
        else
            EXPECT_EQ (bytesOf (*served).toString(), row.served);
    }

    EXPECT_TRUE (root.deleteRecursively());
}

TEST (ResourceProvider, PathTextIsJudgedBeforeTheDisk)
{
    // A dot part is refused only when it is the whole part between slashes, so a..b/c passes while
    // a/../b and a/. do not. A leading tilde is refused because JUCE can read it as a home folder.
    // Backslashes and colons are refused too, and percent escapes count as plain characters.
    const std::pair<const char*, bool> rows[] = {
        {"img/knob.png", true},
        {"index.html", true},
        {"%2e%2e/x", true},
        {"a..b/c", true},
        {"", false},
        {"/abs", false},
        {"~/x", false},
        {"~user", false},
        {"..", false},
        {"../x", false},
        {"a/../b", false},
        {"./a", false},
        {"a/.", false},
        {"a\\b", false},
        {"c:x", false},
    };
    for (const auto& [path, plain] : rows)
        EXPECT_EQ (isPlainRelativePath (path), plain) << "'" << path << "'";
}

TEST (ResourceProvider, MimeTypesByExtension)
{
    // Letter case does not matter, and an extension that is not in the table falls back to
    // application/octet-stream.
    const std::pair<const char*, const char*> rows[] = {
        {"html", "text/html"},
        {"HTM", "text/html"},
        {"css", "text/css"},
        {"Js", "text/javascript"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"JPEG", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"ttf", "font/ttf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"json", "application/json"},
        {"txt", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    // Compares the characters; a plain equality check would compare the two pointers.
    for (const auto& [extension, mime] : rows)
        EXPECT_STREQ (getMimeType (extension), mime) << extension;
}

TEST (ResourceProvider, NamedResources)
{
    // Starts at -1 so that the 0 afterwards proves the failed lookup wrote the size.
    int size = -1;
    EXPECT_EQ (getNamedResource ("nothing_here", size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_NE (getNamedResource ("index_js", size), nullptr);
    // The size identifies index_js as the JUCE script, not another file with a similar name.
    EXPECT_EQ ((juce::int64) size, juceScripts.getChildFile ("index.js").getSize());
}

TEST (ResourceProvider, OtherOriginsOnlyWithTheDevelopmentFolder)
{
    // A default build has no development folder; then no other origin may fetch the page either.
    EXPECT_EQ (getAllowedDevOrigin().has_value(), getWebUiDevFolder() != juce::File());
#if !TARNVOLT_TESTS_WITH_DEV_WEBUI
    // An undefined macro counts as 0 in the condition, so these checks are compiled unless the
    // build sets it to a nonzero value.
    EXPECT_EQ (getWebUiDevFolder(), juce::File());
    EXPECT_FALSE (getAllowedDevOrigin().has_value());
#endif
}

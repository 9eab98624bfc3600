/*
 * Builds the plug-in's window around a web view. The constructor makes one relay for each listed
 * parameter id, puts the relays into the view's options and ties them to the parameters through
 * attachments. The view starts outside the visible area; its load event goes through PageView to
 * FirstPaintWatch, which ends in showPage, and that moves the view into the window. OpenGestures
 * counts slider drags alongside, so that gestures still open are ended when the editor goes. Where
 * no display can be opened there is no view, and paint draws a line of text instead.
 */
#include "PluginEditor.h"

#include "NativeFunctions.h"
#include "ParameterIdLists.h"
#include "PlatformWindow.h"
#include "PluginProcessor.h"
#include "ResourceProvider.h"
#include "UpdateCheck.h"

#include <functional>
#include <utility>

namespace
{
constexpr int baseWidth = 1240, baseHeight = 900;
const juce::Colour backgroundColour (0xff141414);

// A web view paints white until its page has drawn (on Linux its window shows the toolkit's
// light background first). The view is kept outside the editor's area instead of hidden: a
// hidden view drops every event to the page, the answers of native functions included.
juce::Rectangle<int> boundsForPage (juce::Rectangle<int> editorArea, bool shown)
{
    // Both cases keep the full size, so the page is laid out at its final size before it is seen.
    // A window 1240 wide parks the view from x = -2480 to -1240, wholly outside the editor.
    return shown ? editorArea : editorArea.translated (-2 * editorArea.getWidth(), 0);
}

// Answers "drawn" once two animation frames have passed since the page finished loading, so
// the first one has been painted.
constexpr const char* firstPaintScript =
    "(function () {"
    "  if (! window.__tarnvoltFirstPaint) {"
    "    window.__tarnvoltFirstPaint = 'waiting';"
    "    requestAnimationFrame (() => requestAnimationFrame (() => { window.__tarnvoltFirstPaint = 'drawn'; }));"
    "  }"
    "  return window.__tarnvoltFirstPaint;"
    "})()";

/** The editor's web view, telling when its page has finished loading. */
class PageView : public juce::WebBrowserComponent
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    // Empty until the editor sets it after construction, hence the null check before the call.
    std::function<void()> onPageLoaded;

    void pageFinishedLoading (const juce::String& url) override
    {
        // The view loads an empty page of its own first.
        if (url.startsWith (getResourceProviderRoot()) && onPageLoaded != nullptr)
            onPageLoaded();
    }
};

// Makes one relay per id, in the order of the list. attach() relies on that order to match relay i
// with id i.
template <typename Relay>
std::vector<std::unique_ptr<Relay>> makeRelays (const juce::StringArray& ids)
{
    std::vector<std::unique_ptr<Relay>> relays;
    relays.reserve ((size_t) ids.size());
    for (const auto& id : ids)
        relays.push_back (std::make_unique<Relay> (id));
    return relays;
}

// `ids` must be the list the relays were made from, since the two are paired by index. An id
// without a parameter gets no attachment, so `attachments` can end up shorter than `relays` and
// must not be indexed alongside it. The null argument means that changes from the page go to no
// undo manager.
template <typename Attachment, typename Relay>
void attach (juce::AudioProcessorValueTreeState& apvts, const juce::StringArray& ids,
             const std::vector<std::unique_ptr<Relay>>& relays, std::vector<std::unique_ptr<Attachment>>& attachments)
{
    for (size_t i = 0; i < relays.size(); ++i)
        if (auto* parameter = apvts.getParameter (ids[(int) i]))
            attachments.push_back (std::make_unique<Attachment> (*parameter, *relays[i], nullptr));
}
} // namespace

std::vector<std::unique_ptr<juce::WebSliderRelay>> makeSliderRelays (const juce::StringArray& ids)
{
    return makeRelays<juce::WebSliderRelay> (ids);
}

std::vector<std::unique_ptr<juce::WebComboBoxRelay>> makeComboBoxRelays (const juce::StringArray& ids)
{
    return makeRelays<juce::WebComboBoxRelay> (ids);
}

std::vector<std::unique_ptr<juce::WebToggleButtonRelay>> makeToggleButtonRelays (const juce::StringArray& ids)
{
    return makeRelays<juce::WebToggleButtonRelay> (ids);
}

juce::WebBrowserComponent::Options
makeBrowserOptions (juce::Component& editor, TarnvoltAudioProcessor& processor,
                    const std::vector<std::unique_ptr<juce::WebSliderRelay>>& sliderRelays,
                    const std::vector<std::unique_ptr<juce::WebComboBoxRelay>>& comboRelays,
                    const std::vector<std::unique_ptr<juce::WebToggleButtonRelay>>& toggleRelays)
{
    // The dev folder is asked for again on each resource request, while the allowed origin is
    // fixed once, when the options are built.
    auto options = juce::WebBrowserComponent::Options{}
#if JUCE_WINDOWS
                       .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
#endif
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([] (const juce::String& path)
                                              { return getResource (path, getWebUiDevFolder()); },
                                              getAllowedDevOrigin());

    options = withNativeFunctions (options, processor, editor);

    // Options are values: withOptionsFrom returns an extended copy, so the result has to be
    // assigned back or the relay is lost. The options also keep callbacks into the relays, which
    // is why the relays must outlive the view built from them.
    for (auto& relay : sliderRelays)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : comboRelays)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : toggleRelays)
        options = options.withOptionsFrom (*relay);
    return options;
}

// Runs on each layout, including the one the constructor causes through setSize. The editor has no
// peer at that time, and focusParentWindow accepts the null.
void focusHostWindow (juce::Component& editor)
{
    editor.giveAwayKeyboardFocus();
    focusParentWindow (editor.getPeer());
}

/** Waits for the page to load, then asks it, one evaluation at a time, whether it has painted;
    calls `onDrawn` once when it has. A page that never loads or never answers is shown anyway
    after a while, so the window cannot stay empty. */
class TarnvoltAudioProcessorEditor::FirstPaintWatch : private juce::Timer
{
public:
    FirstPaintWatch (juce::WebBrowserComponent& v, std::function<void()> drawn)
        : view (v)
        , onDrawn (std::move (drawn))
    {
        // Two deadlines follow each other: 10 s for the page to load, counted from construction,
        // then 3 s for it to paint, counted from pageLoaded().
        deadline = juce::Time::getMillisecondCounter() + loadDeadlineMs;
        startTimer (intervalMs);
    }

    // Only the first load counts; a later one, or one after the watch has given up, changes
    // nothing. The direct call to timerCallback asks the first question at once instead of at the
    // next tick.
    void pageLoaded()
    {
        if (done || loaded)
            return;
        loaded = true;
        deadline = juce::Time::getMillisecondCounter() + paintDeadlineMs;
        timerCallback();
    }

private:
    static constexpr int intervalMs = 15, loadDeadlineMs = 10000, paintDeadlineMs = 3000;

    void timerCallback() override
    {
        if (done)
            return;
        // Tested before `loaded` and `asking`, so a page that never loads and an evaluation that
        // is never answered both still end here.
        if (juce::Time::getMillisecondCounter() > deadline)
            return finish();
        if (!loaded || asking)
            return;

        // At most one evaluation is under way. The answer "waiting" or a failed evaluation merely
        // clears the flag, and a later tick asks again, about every 15 ms.
        asking = true;
        view.evaluateJavascript (firstPaintScript, [this] (juce::WebBrowserComponent::EvaluationResult result)
                                 {
                                     asking = false;
                                     if (auto* answer = result.getResult(); answer != nullptr && answer->toString() == "drawn")
                                         finish(); });
    }

    void finish()
    {
        // Can be reached twice, for example when the deadline passes while a question is open and
        // "drawn" arrives afterwards. The exchange lets only the first call through to `onDrawn`.
        stopTimer();
        if (std::exchange (done, true))
            return;
        onDrawn();
    }

    juce::WebBrowserComponent& view;
    std::function<void()> onDrawn;
    juce::uint32 deadline = 0;
    bool loaded = false, asking = false, done = false;
};

TarnvoltAudioProcessorEditor::TarnvoltAudioProcessorEditor (TarnvoltAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
    , sliderRelays (makeSliderRelays (getFloatParameterIds()))
    , comboRelays (makeComboBoxRelays (getChoiceParameterIds()))
    , toggleRelays (makeToggleButtonRelays (getBoolParameterIds()))
{
    // The relays and attachments exist with or without a view, so the rest of the constructor
    // needs no second path apart from its null checks.
    if (canShowWebView())
    {
        auto view = std::make_unique<PageView> (makeBrowserOptions (*this, processorRef, sliderRelays, comboRelays, toggleRelays));
        // The watch keeps a reference to the view itself, not to the pointer holding it, so it
        // stays valid when ownership moves to `webView` below.
        firstPaint = std::make_unique<FirstPaintWatch> (*view, [this]
                                                        { showPage(); });
        view->onPageLoaded = [this]
        { firstPaint->pageLoaded(); };
        webView = std::move (view);
    }

    // The attachments are made before the page is loaded further down, so they are already
    // listening when the page first asks for parameter values.
    attach (processorRef.apvts, getFloatParameterIds(), sliderRelays, sliderAttachments);
    openGestures = std::make_unique<OpenGestures> (processorRef.apvts, sliderRelays);
    attach (processorRef.apvts, getChoiceParameterIds(), comboRelays, comboAttachments);
    attach (processorRef.apvts, getBoolParameterIds(), toggleRelays, toggleAttachments);

    startUpdateCheck (processorRef);

    setWantsKeyboardFocus (false);
    if (webView != nullptr)
    {
        webView->setWantsKeyboardFocus (false);
        addAndMakeVisible (*webView);
        // Comes after the load callback and the attachments are in place, so that neither the load
        // event nor an early request from the page is missed.
        webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }

    const auto size = getEditorSizeForScale (processorRef.uiScale.load());
    setSize (size.getWidth(), size.getHeight());
    setResizable (true, true);
    // Allows 620 x 450 up to 2480 x 1800, half to double the base size. Both ends have the
    // 1240:900 ratio that is fixed below, so the limits and the ratio do not contradict each
    // other.
    setResizeLimits (baseWidth / 2, baseHeight / 2, baseWidth * 2, baseHeight * 2);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) baseWidth / baseHeight);
}

TarnvoltAudioProcessorEditor::~TarnvoltAudioProcessorEditor() = default;

TarnvoltAudioProcessorEditor::OpenGestures::OpenGestures (juce::AudioProcessorValueTreeState& apvts,
                                                          const std::vector<std::unique_ptr<juce::WebSliderRelay>>& relays)
{
    // Must be the same list the slider relays were made from, because relay i is matched with id
    // i. The entries hold plain pointers; the relays belong to the editor and outlive this object.
    const auto ids = getFloatParameterIds();
    entries.reserve (relays.size());
    for (size_t i = 0; i < relays.size(); ++i)
        if (auto* parameter = apvts.getParameter (ids[(int) i]))
        {
            entries.push_back ({relays[i].get(), parameter});
            relays[i]->addListener (this);
        }
}

TarnvoltAudioProcessorEditor::OpenGestures::~OpenGestures()
{
    for (auto& entry : entries)
    {
        // Listening stops first, so the counts cannot change during the loop. A count of 2 sends
        // two endChangeGesture calls, one for each start that had no end.
        entry.relay->removeListener (this);
        for (; entry.open > 0; --entry.open)
            entry.parameter->endChangeGesture();
    }
}

// Returns null for a relay that has no entry, which both drag callbacks check.
TarnvoltAudioProcessorEditor::OpenGestures::Entry* TarnvoltAudioProcessorEditor::OpenGestures::find (juce::WebSliderRelay* relay)
{
    for (auto& entry : entries)
        if (entry.relay == relay)
            return &entry;
    return nullptr;
}

// Counted beside the framework's attachment, which begins and ends the gesture itself.
void TarnvoltAudioProcessorEditor::OpenGestures::sliderDragStarted (juce::WebSliderRelay* relay)
{
    if (auto* entry = find (relay))
        ++entry->open;
}

void TarnvoltAudioProcessorEditor::OpenGestures::sliderDragEnded (juce::WebSliderRelay* relay)
{
    // An end without a counted start is ignored. A count below zero would swallow the next start
    // and leave that gesture open when the editor closes.
    if (auto* entry = find (relay); entry != nullptr && entry->open > 0)
        --entry->open;
}

void TarnvoltAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    // With a view present the plain background is all that shows until the page is moved in.
    if (webView == nullptr)
    {
        g.setColour (juce::Colours::lightgrey);
        g.setFont (16.0f);
        g.drawText ("Tarnvolt's interface needs a display to show in.", getLocalBounds().reduced (20),
                    juce::Justification::centred, true);
    }
}

void TarnvoltAudioProcessorEditor::showPage()
{
    // The flag has to be set first, since resized() reads it to choose the view's place. The
    // window's size does not change here, so no layout would follow without the direct call.
    pageShown = true;
    resized();
}

void TarnvoltAudioProcessorEditor::resized()
{
    if (webView != nullptr)
    {
        webView->setBounds (boundsForPage (getLocalBounds(), pageShown));
#if JUCE_LINUX || JUCE_BSD
        // The embedded window follows its own component's moves only, not its parent's.
        for (auto* child : webView->getChildren())
            if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (child))
                embedded->updateEmbeddedBounds();
#endif
    }
    focusHostWindow (*this);
}

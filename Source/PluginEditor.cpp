#include "PluginEditor.h"

#include "NativeFunctions.h"
#include "ParameterIdLists.h"
#include "PlatformWindow.h"
#include "PluginProcessor.h"
#include "ResourceProvider.h"
#include "UpdateCheck.h"

namespace
{
constexpr int baseWidth = 1240, baseHeight = 900;
const juce::Colour backgroundColour (0xff141414);

template <typename Relay>
std::vector<std::unique_ptr<Relay>> makeRelays (const juce::StringArray& ids)
{
    std::vector<std::unique_ptr<Relay>> relays;
    relays.reserve ((size_t) ids.size());
    for (const auto& id : ids)
        relays.push_back (std::make_unique<Relay> (id));
    return relays;
}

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
    auto options = juce::WebBrowserComponent::Options{}
#if JUCE_WINDOWS
                       .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
#endif
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([] (const juce::String& path)
                                              { return getResource (path, getWebUiDevFolder()); },
                                              getAllowedDevOrigin());

    options = withNativeFunctions (options, processor, editor);

    for (auto& relay : sliderRelays)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : comboRelays)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : toggleRelays)
        options = options.withOptionsFrom (*relay);
    return options;
}

void focusHostWindow (juce::Component& editor)
{
    editor.giveAwayKeyboardFocus();
    focusParentWindow (editor.getPeer());
}

TarnvoltAudioProcessorEditor::TarnvoltAudioProcessorEditor (TarnvoltAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
    , sliderRelays (makeSliderRelays (getFloatParameterIds()))
    , comboRelays (makeComboBoxRelays (getChoiceParameterIds()))
    , toggleRelays (makeToggleButtonRelays (getBoolParameterIds()))
{
    if (canShowWebView())
        webView = std::make_unique<juce::WebBrowserComponent> (
            makeBrowserOptions (*this, processorRef, sliderRelays, comboRelays, toggleRelays));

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
        webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }

    const auto size = getEditorSizeForScale (processorRef.uiScale.load());
    setSize (size.getWidth(), size.getHeight());
    setResizable (true, true);
    setResizeLimits (baseWidth / 2, baseHeight / 2, baseWidth * 2, baseHeight * 2);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) baseWidth / baseHeight);
}

TarnvoltAudioProcessorEditor::~TarnvoltAudioProcessorEditor() = default;

TarnvoltAudioProcessorEditor::OpenGestures::OpenGestures (juce::AudioProcessorValueTreeState& apvts,
                                                          const std::vector<std::unique_ptr<juce::WebSliderRelay>>& relays)
{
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
        entry.relay->removeListener (this);
        for (; entry.open > 0; --entry.open)
            entry.parameter->endChangeGesture();
    }
}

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
    if (auto* entry = find (relay); entry != nullptr && entry->open > 0)
        --entry->open;
}

void TarnvoltAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (webView == nullptr)
    {
        g.setColour (juce::Colours::lightgrey);
        g.setFont (16.0f);
        g.drawText ("Tarnvolt's interface needs a display to show in.", getLocalBounds().reduced (20),
                    juce::Justification::centred, true);
    }
}

void TarnvoltAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());
    focusHostWindow (*this);
}

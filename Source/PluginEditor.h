#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <optional>
#include <vector>

class TarnvoltAudioProcessor;

/** The plug-in's window: one web view showing the compiled-in page, every parameter bound to it
    through one relay and one attachment each, everything else through native functions. */
class TarnvoltAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarnvoltAudioProcessorEditor (TarnvoltAudioProcessor&);
    ~TarnvoltAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The web view, or null where none could be shown (no display). */
    juce::WebBrowserComponent* getWebView() const noexcept { return webView.get(); }

    /** Whether the page has drawn and the web view is on screen; until then the editor shows
        only its own background. */
    bool isPageShown() const noexcept { return pageShown; }

private:
    class FirstPaintWatch;

    void showPage();

    TarnvoltAudioProcessor& processorRef;

    std::vector<std::unique_ptr<juce::WebSliderRelay>> sliderRelays;
    std::vector<std::unique_ptr<juce::WebComboBoxRelay>> comboRelays;
    std::vector<std::unique_ptr<juce::WebToggleButtonRelay>> toggleRelays;

    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> comboAttachments;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggleAttachments;

    /** Ends, when the editor goes, every host gesture the page began and never ended (the window
        closed mid-drag). Gone after the web view, so no page event can follow it. */
    class OpenGestures : private juce::WebSliderRelay::Listener
    {
    public:
        OpenGestures (juce::AudioProcessorValueTreeState&, const std::vector<std::unique_ptr<juce::WebSliderRelay>>&);
        ~OpenGestures() override;

    private:
        void sliderValueChanged (juce::WebSliderRelay*) override {}
        void sliderDragStarted (juce::WebSliderRelay*) override;
        void sliderDragEnded (juce::WebSliderRelay*) override;
        void initialUpdateRequested (juce::WebSliderRelay*) override {}

        struct Entry
        {
            juce::WebSliderRelay* relay;
            juce::RangedAudioParameter* parameter;
            int open = 0;
        };
        Entry* find (juce::WebSliderRelay*);
        std::vector<Entry> entries;
    };
    std::unique_ptr<OpenGestures> openGestures;

    // Before the web view, so it outlives the view whose answers it waits for.
    std::unique_ptr<FirstPaintWatch> firstPaint;
    bool pageShown = false;

    // Last, so it goes first: no native function or resource request can arrive once the rest
    // is being torn down.
    std::unique_ptr<juce::WebBrowserComponent> webView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnvoltAudioProcessorEditor)
};

std::vector<std::unique_ptr<juce::WebSliderRelay>> makeSliderRelays (const juce::StringArray& ids);
std::vector<std::unique_ptr<juce::WebComboBoxRelay>> makeComboBoxRelays (const juce::StringArray& ids);
std::vector<std::unique_ptr<juce::WebToggleButtonRelay>> makeToggleButtonRelays (const juce::StringArray& ids);

/** Options of the editor's web view: native integration, the page's resources, the eleven native
    functions (`setUIScale` resizes `editor`) and every relay. */
juce::WebBrowserComponent::Options
makeBrowserOptions (juce::Component& editor, TarnvoltAudioProcessor& processor,
                    const std::vector<std::unique_ptr<juce::WebSliderRelay>>& sliderRelays,
                    const std::vector<std::unique_ptr<juce::WebComboBoxRelay>>& comboRelays,
                    const std::vector<std::unique_ptr<juce::WebToggleButtonRelay>>& toggleRelays);

/** Gives up the editor's keyboard focus and hands it to the host window holding it, if any. */
void focusHostWindow (juce::Component& editor);

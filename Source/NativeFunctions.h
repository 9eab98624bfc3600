#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

class TarnvoltAudioProcessor;

/** A page argument as an integer within lo..hi. Read as a double first, so no value is too large
    to convert (1e20 and 4294967301 land on hi); NaN and text without a number read as 0. */
int varToClampedInt (const juce::var& value, int lo, int hi);

/** The page's settings object, nine keys in a fixed order. */
juce::var getSettings (TarnvoltAudioProcessor& processor);

/** Editor size for an interface scale in per cent: the 1240 x 900 design size scaled. */
juce::Rectangle<int> getEditorSizeForScale (int scalePercent);

/** Registers the page's eleven native functions; `setUIScale` resizes `editor`. */
juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options,
                                                        TarnvoltAudioProcessor& processor,
                                                        juce::Component& editor);

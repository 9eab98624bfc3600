#pragma once

#include "DSP/ClipStage.h"
#include "DSP/DistStage.h"
#include "DSP/EqStage.h"
#include "DSP/FilterStage.h"
#include "DSP/ShaperStage.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

/** The last curve worked out from an input record: an unchanged record costs one compare
    instead of the curve again. The record is compared byte for byte, so equal bytes always
    mean equal inputs (the worst a difference in padding can do is one needless recompute). */
template <typename Input>
class CurveCache
{
public:
    static_assert (std::is_trivially_copyable_v<Input>);

    template <typename Make>
    const std::vector<float>& get (const Input& input, Make&& make)
    {
        if (!valid || std::memcmp (&last, &input, sizeof (Input)) != 0)
        {
            curve = make (input);
            std::memcpy (&last, &input, sizeof (Input));
            valid = true;
        }
        return curve;
    }

private:
    Input last{};
    std::vector<float> curve;
    bool valid = false;
};

/** One array of a display frame as the page gets it: the values, the frame's array of doubles
    and the array's JSON text, all three kept while the values repeat. */
struct FrameArray
{
    std::vector<float> values;
    juce::var array;
    std::shared_ptr<const std::string> json;
    bool valid = false;
};

/** Everything the display frames keep between polls; message thread only. */
struct DisplayCache
{
    std::array<CurveCache<EqResponse>, 8> eq;
    std::array<CurveCache<FilterResponse>, 2> filter;
    std::array<CurveCache<ClipDisplay>, 4> clip, clipTransfer;
    std::array<CurveCache<DistTransferParams>, 8> distTransfer;
    std::array<CurveCache<ShaperTransferParams>, 4> shaperTransfer;

    FrameArray spectrum, curve, transfer;
};

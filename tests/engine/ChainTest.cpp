/*
 * Checks how text becomes a processing chain and how chains pass from writing threads to the audio
 * thread. parseChain turns any text into a valid list of stage ids, and chainToString turns it
 * back for comparison. setChain publishes the result in one of four slots and stores the text in
 * the state tree, while acquireChainForBlock gives the reader a slot that later changes must leave
 * alone.
 */
#include <gtest/gtest.h>

#include "Chain.h"
#include "PluginProcessor.h"
#include "TempHome.h"

#include <set>
#include <thread>

// Ids run from 0 to 31, and anything else is dropped. Stage 0 is put in front even when it is
// missing or listed later, and a repeated id keeps its first place: "5,3,0,7" becomes 0,5,3,7 and
// "3,3,1" becomes 0,3,1.
TEST (ChainParse, AnyTextBecomesAValidChain)
{
    const std::pair<const char*, const char*> rows[] = {
        { "", "0" },
        { ",,", "0" },
        { "0,1,2,3,4,5,6,20", "0,1,2,3,4,5,6,20" },
        { "5,3,0,7", "0,5,3,7" },
        { "3,3,1", "0,3,1" },
        { "7,,9", "0,7,9" },
        { "1, 2 ,x", "0,1,2" },
        { "32,-1,abc", "0" },
        { "+4", "0,4" },
        { "05", "0,5" },
        { "3x", "0,3" },
        { "31,30", "0,31,30" },
        // Huge numbers saturate rather than wrap onto a valid id.
        { "4294967301", "0" },
        { "4294967296,18446744073709551617,-4294967295", "0" },
        { "99999999999999999999999999,6", "0,6" },
        { " 12 , 0 , 12 ", "0,12" },
    };

    for (const auto& [text, expected] : rows)
        EXPECT_EQ (chainToString (parseChain (text)), juce::String (expected)) << "'" << text << "'";
}

TEST (ChainParse, AllThirtyTwoIdsKeepTheirOrderBehindStageZero)
{
    juce::StringArray ids;
    // 7 and 32 share no factor, so each id occurs exactly once, beginning with 217 % 32 = 25.
    for (int i = 31; i >= 0; --i)
        ids.add (juce::String ((i * 7) % 32)); // a permutation that puts 0 in the middle
    const auto chain = parseChain (ids.joinIntoString (","));

    ASSERT_EQ (chain.count, 32);
    EXPECT_EQ (chain.ids[0], 0);
    // Builds the expected order by moving 0 to the front. Whole entries are matched, so 10 or 20
    // stay untouched.
    ids.removeString ("0");
    ids.insert (0, "0");
    EXPECT_EQ (chainToString (chain), ids.joinIntoString (","));
}

TEST (ChainParse, DefaultRecordIsTheDefaultChain)
{
    EXPECT_EQ (chainToString (Chain {}), "0,1,2,3,4,5,6,20");
}

namespace
{
class ChainPublishTest : public ::testing::Test
{
protected:
    TempHome home;
    TarnvoltAudioProcessor processor;
};
} // namespace

TEST_F (ChainPublishTest, PublishesSlotsInTurnAndWritesTheTree)
{
    EXPECT_EQ (processor.getChainString(), "0,1,2,3,4,5,6,20");
    // The default chain is in force without being written to the tree; the property appears with
    // the first setChain.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("chain"));
    EXPECT_EQ (processor.publishedChainSlot.load(), 0);

    // Four slots are used in rotation, and publishing the same text again still moves to the next
    // one.
    const int expectedSlots[] = { 1, 2, 3, 0, 1 };
    for (int slot : expectedSlots)
    {
        processor.setChain ("5,3,0,7");
        EXPECT_EQ (processor.publishedChainSlot.load(), slot);
    }

    EXPECT_EQ (processor.getChainString(), "0,5,3,7");
    EXPECT_EQ (processor.apvts.state.getProperty ("chain").toString(), "0,5,3,7");
    EXPECT_EQ (chainToString (processor.acquireChainForBlock()), "0,5,3,7");

    processor.resetChain();
    EXPECT_EQ (processor.apvts.state.getProperty ("chain").toString(), "0,1,2,3,4,5,6,20");
}

TEST_F (ChainPublishTest, SlotInUseIsNeverOverwrittenByManyChangesInOneBlock)
{
    processor.setChain ("0,9");
    // A reference into the slot, not a copy, so an overwrite would show up in it.
    const Chain& held = processor.acquireChainForBlock();

    // Many more changes than there are slots while the audio thread still holds one.
    for (int i = 0; i < 10; ++i)
        processor.setChain ("0," + juce::String (10 + i));

    EXPECT_EQ (chainToString (held), "0,9");
    EXPECT_EQ (chainToString (processor.acquireChainForBlock()), "0,19");
}

TEST_F (ChainPublishTest, ConcurrentWritersAndReaderOnlyEverSeePublishedChains)
{
    // Every text a writer may publish; the reader must only ever see one of them, whole.
    std::set<std::string> publishable { "0,1,2,3,4,5,6,20" };
    // Text i is 0 followed by i ids counting down from 31, such as 0,31,30 for two. Both
    // containers are complete before the threads start, so they can be read without a lock.
    std::vector<juce::String> texts;
    for (int i = 1; i < 32; ++i)
    {
        juce::String text ("0");
        for (int k = 0; k < i; ++k)
            text << "," << (31 - k);
        texts.push_back (text);
        publishable.insert (text.toStdString());
    }

    std::atomic<bool> stop { false };
    // The reader only counts mismatches; the assertion is made on the main thread after the join.
    std::atomic<int> bad { 0 };
    std::thread reader ([&]
                        {
                            while (! stop.load())
                            {
                                const auto seen = chainToString (processor.acquireChainForBlock()).toStdString();
                                if (publishable.count (seen) == 0)
                                    ++bad;
                            }
                        });

    auto write = [&] (int offset)
    {
        for (int round = 0; round < 400; ++round)
            processor.setChain (texts[(size_t) (round + offset) % texts.size()]);
    };
    // Different offsets make the writers publish different texts in the same round, so setChain
    // must cope with two callers at once.
    std::thread writerA (write, 0), writerB (write, 7);
    writerA.join();
    writerB.join();
    // Set after both writers have finished, so the reader keeps acquiring for as long as chains
    // are being published.
    stop = true;
    reader.join();

    EXPECT_EQ (bad.load(), 0);
}

// The real editor in a visible window: the page loads from the resource provider, the framework
// sees every native function and relay, and values travel both ways. The first checks go through
// the framework's own module, imported here by the test; the later ones use the page itself as a
// producer would, with DOM events on its controls (clicks, typed text, Enter, a chosen entry),
// and read what the processor and the page show afterwards.
//
// A web view needs a GUI application of its own (the framework's Linux view runs in a child
// process that this program becomes when started with the framework's child arguments), and a
// visible window: messages to a hidden view are dropped. Run it under Xvfb.

#include <juce_gui_extra/juce_gui_extra.h>

#include "NativeFunctions.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScreenSampler.h"
#include "TempHome.h"

#include <functional>
#include <iostream>
#include <optional>

namespace
{
// Numbers compare as numbers: the page writes 44100 where the program has 44100.0.
bool sameJson (const juce::var& a, const juce::var& b)
{
    // Either side may be an int, an int64 or a double, and the pair counts as equal within 1e-9. A
    // bool is none of these kinds, so true against 1 falls through to the last line and differs.
    if ((a.isInt() || a.isInt64() || a.isDouble()) && (b.isInt() || b.isInt64() || b.isDouble()))
        return std::abs ((double) a - (double) b) < 1e-9;
    if (a.isArray() && b.isArray())
    {
        // The sizes are compared first, so the loop below can index both arrays with the same i.
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (!sameJson (a[i], b[i]))
                return false;
        return true;
    }
    if (a.isObject() && b.isObject())
    {
        const auto& pa = a.getDynamicObject()->getProperties();
        const auto& pb = b.getDynamicObject()->getProperties();
        if (pa.size() != pb.size())
            return false;
        // Names are matched by position, so both objects must list their properties in the same
        // order: {"a":1,"b":2} and {"b":2,"a":1} come out as different. The set keeps the order in
        // which properties were added, and the page's JSON keeps its own, so the program and the
        // page have to agree on it.
        for (int i = 0; i < pa.size(); ++i)
            if (pa.getName (i) != pb.getName (i) || !sameJson (pa.getValueAt (i), pb.getValueAt (i)))
                return false;
        return true;
    }
    // What is left is text, bools and empty values, compared by their text. The isBool test is
    // needed because true turns into the text "1" and would otherwise equal the string "1".
    return a.isBool() == b.isBool() && a.toString() == b.toString();
}

// What a host hears of the processor's parameters: each value and each gesture's begin and
// end, in order, as the framework's wrappers pass them on.
class HostEars : public juce::AudioProcessorListener
{
public:
    explicit HostEars (juce::AudioProcessor& p)
        : processor (p)
    {
        // Registered here and removed in the destructor, so the processor has to outlive this
        // object; shutdown() keeps that order.
        processor.addListener (this);
    }
    ~HostEars() override { processor.removeListener (this); }

    void clear() { heard.clear(); }

    /** One parameter's story: "begin", "v" for each value and "end", joined by spaces. */
    juce::String storyOf (const juce::String& id) const
    {
        juce::StringArray words;
        // Words of other parameters are skipped, so interleaved gestures come apart again: with
        // (3, begin) (7, begin) (3, v) (3, end) recorded, parameter 3 reads "begin v end" and
        // parameter 7 reads "begin". An id nobody has gives index -1, which matches no entry, and
        // so an empty story.
        for (const auto& [index, word] : heard)
            if (index == indexOf (id))
                words.add (word);
        return words.joinIntoString (" ");
    }

    /** One gesture from the first value to the last: "begin v ... v end". */
    static bool isOneGesture (const juce::String& story)
    {
        auto words = juce::StringArray::fromTokens (story, " ", "");
        // The length test comes first because it guards the two index reads: an empty story has no
        // first word. It also turns down "begin end", a gesture that carried no value.
        if (words.size() < 3 || words[0] != "begin" || words[words.size() - 1] != "end")
            return false;
        // Everything between the outer words must be a value, so two gestures in a row, "begin v
        // end begin v end", are refused at the inner "end".
        for (int i = 1; i < words.size() - 1; ++i)
            if (words[i] != "v")
                return false;
        return true;
    }

private:
    int indexOf (const juce::String& id) const
    {
        // The processor's list hands out base-class parameters, which carry no paramID here, hence
        // the cast. Listener calls name a parameter by its index, so the id has to be turned into
        // one before the entries can be matched.
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID == id)
                return parameter->getParameterIndex();
        return -1;
    }

    // The value itself is not kept, just the fact and the order of its arrival. Steps that care
    // about the number read it from the processor with realValue().
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { heard.emplace_back (index, "v"); }
    // The listener interface demands this override. Changes that are not about one parameter's
    // value or gesture leave no word in any story.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { heard.emplace_back (index, "begin"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { heard.emplace_back (index, "end"); }

    juce::AudioProcessor& processor;
    std::vector<std::pair<int, juce::String>> heard; // message thread only: the page's changes arrive there
};

// Pointer events on one element of the page, as a producer's mouse makes them: a press at a
// point, moves by (dx, dy) each, and a release unless told otherwise. Answers "sent".
juce::String pointerDrag (const juce::String& element, const juce::String& x, const juce::String& y, int moves, int dx,
                          int dy, bool release = true)
{
    // element, x and y are pasted in as JavaScript expressions, not as text, and are evaluated
    // after target and r exist, so a caller can write "r.left + r.width / 2". The at() helper
    // reads x and y when it is called, so each move event carries the new position. With moves 5
    // and dy -8 the pointer ends 40 px above the press. Without the release no pointerup is sent
    // and the page goes on seeing a held button.
    juce::String script;
    script << "(function () {"
           << "  const target = " << element << ";"
           << "  const r = target.getBoundingClientRect();"
           << "  let x = " << x << ", y = " << y << ";"
           << "  const at = (buttons) => ({ bubbles: true, cancelable: true, composed: true, pointerId: 1,"
           << "    pointerType: 'mouse', isPrimary: true, button: 0, buttons, clientX: x, clientY: y });"
           << "  target.dispatchEvent(new PointerEvent('pointerdown', at(1)));"
           << "  for (let i = 0; i < " << moves << "; i++) {"
           << "    x += " << dx << "; y += " << dy << ";"
           << "    target.dispatchEvent(new PointerEvent('pointermove', at(1)));"
           << "  }"
           << (release ? "  target.dispatchEvent(new PointerEvent('pointerup', at(0)));" : "")
           << "  return 'sent';"
           << "})()";
    return script;
}

class Window : public juce::DocumentWindow
{
public:
    explicit Window (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("Tarnvolt editor test", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        // The window takes ownership and deletes the editor with itself, so resetting the window
        // is how the tests close an editor. The second argument fits the window to the editor's
        // size and keeps it following when the editor resizes itself, which the scale steps rely
        // on.
        setContentOwned (editor, true);
        // noWhiteUntilDrawn() reads the editor's area from the display, so the window starts at
        // the display's corner instead of wherever the window would be placed by default.
        setTopLeftPosition (0, 0);
        setVisible (true);
    }
};

// Steps run one after another on the message thread; each is polled until it passes, fails or
// times out, so waiting never blocks the messages the web view answers with.
class Run : private juce::Timer
{
public:
    enum class Outcome
    {
        // Not decided yet: the step is polled again at the next tick until its time runs out.
        pending,
        passed,
        failed
    };

    // One named check. Its poll runs again at every tick until it decides, so anything it must do
    // once, such as a click, needs a guard of its own. The text left in why by the deciding poll
    // is what a failure prints.
    struct Step
    {
        juce::String name;
        std::function<Outcome (juce::String& why)> poll;
        // Counted from the step's first poll, not from the start of the run.
        int timeoutMs = 20000;
    };

    Run (std::vector<Step> s, std::function<void (int failures)> done)
        : steps (std::move (s))
        , onDone (std::move (done))
    {
        // The constructor already starts the polling, at 50 ms intervals, so everything the steps
        // use must exist before a Run is made. The done callback comes once, after the last step
        // or the first failure.
        startTimer (50);
    }

private:
    void timerCallback() override
    {
        // Keeps the read of steps[current] below in range, also for an empty list.
        if (current >= steps.size())
            return;

        auto& step = steps[current];
        // Zero stands for a step that has not been polled yet; its clock starts at the first poll,
        // so time spent in earlier steps does not count against it.
        if (stepStarted == 0)
            stepStarted = juce::Time::getMillisecondCounter();

        juce::String why;
        auto outcome = step.poll (why);
        // The poll comes before the clock is looked at, so a step that passes on a late poll still
        // passes. The unsigned subtraction also holds when the millisecond counter wraps: started
        // at 4294967290 and now at 10 gives 16 ms.
        if (outcome == Outcome::pending && juce::Time::getMillisecondCounter() - stepStarted > (juce::uint32) step.timeoutMs)
        {
            outcome = Outcome::failed;
            // The reason from the last poll is kept behind "timed out", so the log shows what the
            // step was still waiting for.
            why = "timed out" + (why.isNotEmpty() ? ": " + why : juce::String());
        }
        if (outcome == Outcome::pending)
            return;

        std::cout << (outcome == Outcome::passed ? "[  PASSED  ] " : "[  FAILED  ] ") << step.name;
        if (outcome == Outcome::failed)
        {
            ++failures;
            std::cout << ": " << why;
        }
        // The flush puts each result in the log at once, even if a later step brings the program
        // down.
        std::cout << std::endl;

        // Both are reset together: the next step starts with a clock that has not run yet.
        ++current;
        stepStarted = 0;
        // Later steps build on earlier ones: after a failure they can only mislead.
        if (outcome == Outcome::failed || current >= steps.size())
        {
            // The timer stops before the callback, because finish() just asks the application to
            // quit and the message loop may turn a few more times before shutdown() releases this
            // object.
            stopTimer();
            onDone (failures);
        }
    }

    std::vector<Step> steps;
    std::function<void (int)> onDone;
    size_t current = 0;
    juce::uint32 stepStarted = 0;
    // Since the run ends at the first failure, this is 0 or 1 when it is handed on.
    int failures = 0;
};

// Holds one processor for the whole run and one editor at a time, and feeds a list of steps to
// Run. The steps share state on both sides: waiting, sent, lastAnswer and shownSince here, and
// window.__e2e in the page, where scripts keep their "already done" flags, their pending results
// and the imported module. The lists are therefore ordered, and a step moved elsewhere may lose
// what it builds on.
class EditorWebViewTest : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tarnvolt editor web view test"; }
    const juce::String getApplicationVersion() override { return "1"; }

    // With the argument "gestures" it runs the host-gesture checks instead of the others.
    void initialise (const juce::String& commandLine) override
    {
        // Comes before the processor and goes after it in shutdown(), so it is in place for the
        // processor's whole life.
        home = std::make_unique<TempHome>();
        processor = std::make_unique<TarnvoltAudioProcessor>();
        // Without a web view there is nothing to poll, so no Run is made and the program ends with
        // exit code 1.
        if (!openEditor())
        {
            std::cout << "[  FAILED  ] no web view: is there a display?" << std::endl;
            finish (1);
            return;
        }
        ears = std::make_unique<HostEars> (*processor);
        // The command line is split at white space and the word must match as a whole: "gestures"
        // counts, "--gestures" does not.
        const bool gestures = juce::StringArray::fromTokens (commandLine, true).contains ("gestures");
        // The whole step list is built here, before the first poll. Values that a list reads while
        // it is being built, such as band 4's frequency and gain in the gesture list, are those of
        // the processor at this moment.
        run = std::make_unique<Run> (gestures ? makeGestureSteps() : makeSteps(), [this] (int failures)
                                     { finish (failures); });
    }

    void shutdown() override
    {
        // The run goes first, since its polls use the editor, the listener and the processor. The
        // listener has to go before the processor too, because its destructor takes itself off the
        // processor's list.
        run = nullptr;
        window = nullptr; // deletes the editor, before the processor it holds
        ears = nullptr;
        processor = nullptr;
        home = nullptr;
    }

    void systemRequestedQuit() override { quit(); }

private:
    bool openEditor()
    {
        window = nullptr; // deletes the editor before it
        editor = dynamic_cast<TarnvoltAudioProcessorEditor*> (processor->createEditor());
        // Either case makes the function answer false: the processor made an editor of another
        // type or none, or the editor has no web view. The caller has to stop there, as the steps
        // use both pointers without asking again.
        if (editor == nullptr || editor->getWebView() == nullptr)
            return false;
        window = std::make_unique<Window> (editor);
        // Forgets when the previous page was first shown, so that noWhiteUntilDrawn() can be used
        // afresh on a reopened editor.
        shownSince = 0;
        return true;
    }

    // From the window's first appearance until a while after the page is on screen, the
    // editor's area is read back from the display at every poll: a white window (the web
    // view's own background before its page has drawn) fails at once.
    Run::Step noWhiteUntilDrawn (juce::String name)
    {
        return {name, [this] (juce::String& why)
                {
                    const auto area = editor->getScreenBounds();
                    // An empty answer means that the screen gave no reading this time, and the
                    // poll then makes no judgement about colour. Otherwise it is a share from 0 to
                    // 1: 0.31 is reported as "31 % of the editor near white" and fails, while 0.12
                    // is noted in why and let through.
                    if (const auto light = lightShareOfScreenArea (area.getX(), area.getY(), area.getWidth(), area.getHeight()))
                    {
                        why = juce::String (juce::roundToInt (*light * 100.0)) + " % of the editor near white";
                        if (*light > 0.25)
                            return Run::Outcome::failed;
                    }
                    // The colour test above has already run in this poll, so a page that is not up
                    // yet is still watched for white on every tick.
                    if (!editor->isPageShown())
                        return Run::Outcome::pending;
                    const auto now = juce::Time::getMillisecondCounter();
                    // Marks the first poll that found the page shown; later polls keep it. The
                    // step then passes once more than 500 ms have gone by, and the colour test
                    // runs all through that time, which catches a flash after the switch to the
                    // page.
                    if (shownSince == 0)
                        shownSince = now;
                    return passWhen (now - shownSince > 500);
                }};
    }

    void finish (int failures)
    {
        // Any number of failures becomes exit code 1. quit() does not end the program on the spot:
        // the message loop winds down first and shutdown() follows.
        setApplicationReturnValue (failures == 0 ? 0 : 1);
        quit();
    }

    // Evaluates a script whose value is text; the latest answer is kept for polling.
    Run::Outcome pollScript (const juce::String& script, std::function<Run::Outcome (const juce::String&, juce::String&)> check,
                             juce::String& why)
    {
        // One answer takes several polls. The first starts the evaluation and returns pending, the
        // callback stores the text, and the next poll hands it to check. If check answers pending,
        // the poll after that evaluates the script again, so a script may run many times and must
        // guard its one-time actions.
        if (!lastAnswer.has_value())
        {
            // One evaluation at a time, so an answer always belongs to the step that asked.
            if (!waiting)
            {
                // Set before the call and cleared in the callback; in between, further polls
                // simply return pending.
                waiting = true;
                editor->getWebView()->evaluateJavascript (script,
                                                          [this] (juce::WebBrowserComponent::EvaluationResult r)
                                                          {
                                                              waiting = false;
                                                              // A script error becomes ordinary text for check.
                                                              // Steps that parse JSON then get an empty value
                                                              // whose fields read as false, 0 or "", so an element
                                                              // that is not in the page yet usually means another
                                                              // try, and the error text shows up in the log if
                                                              // time runs out.
                                                              if (auto* v = r.getResult())
                                                                  lastAnswer = v->toString();
                                                              else if (auto* e = r.getError())
                                                                  lastAnswer = "error: " + e->message;
                                                          });
            }
            return Run::Outcome::pending;
        }

        const auto answer = *lastAnswer;
        // Taken out before check runs, so that the next poll asks the page anew and the next step
        // never starts with an old answer. It also means that no evaluation is outstanding when a
        // script step ends, which the steps that close the window depend on.
        lastAnswer.reset();
        const auto outcome = check (answer, why);
        // A reason written by check wins; otherwise the raw answer is the best clue for the log.
        if (why.isEmpty())
            why = "last answer: " + answer;
        return outcome;
    }

    Run::Step scriptStep (juce::String name, juce::String script,
                          std::function<Run::Outcome (const juce::String&, juce::String&)> check)
    {
        // The script and the check are captured by value because the step outlives this call.
        return {name, [this, script, check] (juce::String& why)
                { return pollScript (script, check, why); }};
    }

    // False means "not yet", never "failed". A condition that does not come true therefore ends as
    // a timeout; a step that can tell a final wrong answer returns failed itself.
    static Run::Outcome passWhen (bool ok) { return ok ? Run::Outcome::passed : Run::Outcome::pending; }

    // The normalised value from 0 to 1, as a host sees it. The id must be one the processor has,
    // here and in realValue(), since the looked-up pointer is used directly.
    float parameterValue (const char* id) { return processor->apvts.getParameter (id)->getValue(); }
    // The value in the parameter's own units, for example -3 for a gain in dB or 82 for a drive in
    // percent.
    float realValue (const char* id) { return processor->apvts.getRawParameterValue (id)->load(); }

    // The page has started once its version line shows the processor's version.
    Run::Step pageStartsStep()
    {
        // Used at the head of the gesture list as well, where nothing has waited for the page
        // before it. While the version element is missing the script throws, which reads as not
        // started and leads to another try. An element counts as shown when it is displayed and
        // has a width above zero.
        return scriptStep ("the page starts in the simplified view with 7 big knobs",
                           "(function () {"
                                     "  const easy = document.getElementById('easy');"
                                     "  const shown = (id) => { const n = document.getElementById(id);"
                                     "    return !! n && getComputedStyle(n).display !== 'none' && n.getBoundingClientRect().width > 0; };"
                                     "  return JSON.stringify({"
                                     "    started: document.getElementById('version').textContent !== '',"
                                     "    easyClass: document.body.classList.contains('easy-mode'),"
                                     "    easy: shown('easy'), work: shown('work'),"
                                     "    knobs: [...easy.querySelectorAll('.knob.big')].map(k => k.querySelector('.knob-label').textContent).join('|') });"
                                     "})()",
                                     [] (const juce::String& a, juce::String& why)
                                     {
                                         const auto d = juce::JSON::parse (a);
                                         // Up to here the step waits. Once the page says it has
                                         // started, the state below must be right in that very
                                         // answer: a wrong view or knob list fails at once instead
                                         // of being polled.
                                         if (!(bool) d["started"])
                                             return Run::Outcome::pending;
                                         why = "got " + a;
                                         // The labels are joined in page order, so this checks the
                                         // number of knobs, their names and their sequence in one
                                         // comparison.
                                         const bool ok = (bool) d["easyClass"] && (bool) d["easy"] && !(bool) d["work"] && d["knobs"].toString() == "Freq|Q|Gain|Crunch|Body|Punch|Space";
                                         return ok ? Run::Outcome::passed : Run::Outcome::failed;
                                     });
    }

    Run::Step advancedViewStep()
    {
        // The script creates window.__e2e if it is missing, because the gesture list has no import
        // step that would have made it. The flag keeps the click to one, while the view state is
        // read again on each evaluation.
        return scriptStep ("clicking the view switch's Advanced sets the processor's easyMode off",
                                     "(function () {"
                                     "  window.__e2e = window.__e2e || {};"
                                     "  if (! window.__e2e.advanced) {"
                                     "    window.__e2e.advanced = true;"
                                     "    [...document.querySelectorAll('.view-switch .view-button')].find(b => b.textContent === 'Advanced').click();"
                                     "  }"
                                     "  const work = document.getElementById('work');"
                                     "  return JSON.stringify({ easyClass: document.body.classList.contains('easy-mode'),"
                                     "    work: getComputedStyle(work).display !== 'none' && work.getBoundingClientRect().width > 0 });"
                                     "})()",
                                     [this] (const juce::String& a, juce::String&)
                                     {
                                         const auto d = juce::JSON::parse (a);
                                         // Both sides have to agree: the processor's flag is off,
                                         // and the page has left the simplified view and laid out
                                         // the other one.
                                         return passWhen (!processor->easyMode.load() && !(bool) d["easyClass"] && (bool) d["work"]);
                                     });
    }

    Run::Step listenStep()
    {
        return {"the host starts listening", [this] (juce::String&)
                {
                    // Put before a gesture so that its story starts empty and holds nothing of the
                    // steps before it. It passes on its first poll.
                    ears->clear();
                    return Run::Outcome::passed;
                }};
    }

    // Sends a script once, then waits for the host to have heard what `heard` wants.
    Run::Step gestureStep (juce::String name, juce::String script, std::function<Run::Outcome (juce::String& why)> heard)
    {
        return {name, [this, script, heard] (juce::String& why)
                {
                    // Two phases over many polls. Until the page has answered "sent" the script is
                    // the concern; any other answer, an error text included, fails the step. As
                    // that check never answers pending, the script runs once.
                    if (!sent)
                    {
                        const auto outcome = pollScript (script, [] (const juce::String& a, juce::String&)
                                                         { return a == "sent" ? Run::Outcome::passed : Run::Outcome::failed; },
                                                         why);
                        if (outcome == Run::Outcome::failed)
                            return outcome;
                        sent = outcome == Run::Outcome::passed;
                        // Returned even when the script has just been sent. The page's changes
                        // come in as messages of their own, so the first look at the story waits
                        // for the next tick.
                        return Run::Outcome::pending;
                    }
                    const auto outcome = heard (why);
                    if (outcome != Run::Outcome::pending)
                        sent = false;
                    return outcome;
                }};
    }

    // The host protocol as a producer's host sees it: every change from the page between a
    // gesture's begin and its end, one gesture per parameter.
    std::vector<Run::Step> makeGestureSteps()
    {
        std::vector<Run::Step> steps;
        steps.push_back (pageStartsStep());

        const auto typeInto = [] (const juce::String& knob, const juce::String& text)
        {
            // Both arguments are pasted between single quotes in the script, so they must not
            // contain one; the selectors use double quotes for that reason. The input is looked up
            // after the click on the readout, and the Enter key is what hands the text over.
            return "(function () {"
                   "  const knob = document.querySelector('" + knob + "');"
                   "  knob.querySelector('.knob-readout').click();"
                   "  const input = knob.querySelector('.knob-input');"
                   "  input.value = '" + text + "';"
                   "  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));"
                   "  return 'sent';"
                   "})()";
        };

        steps.push_back (listenStep());
        steps.push_back (gestureStep ("gestures: a macro typed into the simplified view is one gesture, and the processor's targets follow",
                                      typeInto ("#easy .knob.big[data-param=\"macroCrunch\"]", "80"),
                                      [this] (juce::String& why)
                                      {
                                          // Written on every poll, so a timeout reports the story
                                          // and both drives as they last stood.
                                          why = "macroCrunch " + ears->storyOf ("macroCrunch") + ", ds1_drive " + juce::String (realValue ("ds1_drive")) + ", ds2_drive " + juce::String (realValue ("ds2_drive"));
                                          // A typed value must arrive as exactly one value, so the
                                          // story is compared word for word. The two drives are
                                          // compared in their own units: 80 on the macro has to
                                          // bring them to 75.6 and 52.4.
                                          return passWhen (ears->storyOf ("macroCrunch") == "begin v end" && std::abs (realValue ("ds1_drive") - 75.6f) < 1e-3f && std::abs (realValue ("ds2_drive") - 52.4f) < 1e-3f);
                                      }));

        // From here on the scripts work on #grid and the display's canvas instead of the knobs in
        // #easy.
        steps.push_back (advancedViewStep());

        steps.push_back (listenStep());
        // Five moves of 8 px make a drag of 40 px upwards from the middle of the dial.
        steps.push_back (gestureStep ("gestures: a knob drag is one begin before its first value and one end after its last",
                                      pointerDrag ("document.querySelector('#grid .knob[data-param=\"inputGain\"] .knob-dial')",
                                                   "r.left + r.width / 2", "r.top + r.height / 2", 5, 0, -8),
                                      [this] (juce::String& why)
                                      {
                                          const auto story = ears->storyOf ("inputGain");
                                          why = "inputGain " + story;
                                          // The number of values is left open, but two in a row
                                          // are required, so a drag that arrives as a single jump
                                          // does not pass.
                                          return passWhen (HostEars::isOneGesture (story) && story.contains ("v v"));
                                      }));

        steps.push_back (listenStep());
        steps.push_back (gestureStep ("gestures: a typed value is one begin, one value and one end",
                                      typeInto ("#grid .knob[data-param=\"outputGain\"]", "-3"),
                                      [this] (juce::String& why)
                                      {
                                          why = "outputGain " + ears->storyOf ("outputGain") + " at " + juce::String (realValue ("outputGain"));
                                          // Adding 3 gives the distance from the typed -3.
                                          return passWhen (ears->storyOf ("outputGain") == "begin v end" && std::abs (realValue ("outputGain") + 3.0f) < 1e-3f);
                                      }));

        // Band 4 of EQ 1 (the stage shown) at the display's own axes: frequency on a log scale
        // from 20 Hz to 20 kHz, gain -30 to +30 dB over the plot above the 26 px keyboard.
        steps.push_back (listenStep());
        // The x share is log(f / 20) / log(1000), as 20 kHz is 1000 times 20 Hz: 200 Hz lies at
        // one third of the width. The y share is 0.5 - gain / 60: +15 dB lies at a quarter from
        // the top, 75 px down a plot 300 px high. The factors r.width / clientWidth and r.height /
        // clientHeight turn layout pixels into the zoomed pixels that pointer events use. Four
        // moves of (12, -10) then raise both frequency and gain.
        steps.push_back (gestureStep ("gestures: a band dragged on the display is one gesture on its frequency and one on its gain",
                                      pointerDrag ("document.querySelector('canvas.eq-display')",
                                                   "r.left + target.clientWidth * Math.log(" + juce::String (realValue ("eq1_b4_freq")) + " / 20) / Math.log(1000) * r.width / target.clientWidth",
                                                   "r.top + Math.max(40, target.clientHeight - 26) * (0.5 - " + juce::String (realValue ("eq1_b4_gain")) + " / 60) * r.height / target.clientHeight",
                                                   4, 12, -10),
                                      [this] (juce::String& why)
                                      {
                                          // One drag moves two parameters whose words arrive
                                          // mixed; storyOf() separates them, and each must be a
                                          // complete gesture by itself.
                                          const auto freq = ears->storyOf ("eq1_b4_freq"), gain = ears->storyOf ("eq1_b4_gain");
                                          why = "eq1_b4_freq " + freq + ", eq1_b4_gain " + gain;
                                          return passWhen (HostEars::isOneGesture (freq) && HostEars::isOneGesture (gain));
                                      }));

        // Last: the window goes while a knob is held, as a host closes it.
        steps.push_back (listenStep());
        // The last argument leaves out the pointerup, so the knob is still held when this step
        // ends.
        steps.push_back (gestureStep ("gestures: a knob is held mid-drag",
                                      pointerDrag ("document.querySelector('#grid .knob[data-param=\"ceiling\"] .knob-dial')",
                                                   "r.left + r.width / 2", "r.top + r.height / 2", 3, 0, 8, false),
                                      [this] (juce::String& why)
                                      {
                                          why = "ceiling " + ears->storyOf ("ceiling");
                                          // Just the start is judged here. No listenStep() may
                                          // come between this step and the next, because the next
                                          // one judges the story as a whole, from this begin to
                                          // its end.
                                          return passWhen (ears->storyOf ("ceiling").startsWith ("begin v"));
                                      }));
        steps.push_back ({"gestures: closing the window mid-drag ends the host's gesture", [this] (juce::String& why)
                          {
                              // Deletes the editor, and its page with it, before the line returns.
                              // The pointer is cleared too, as its object is gone; no step that
                              // uses the editor can follow this one.
                              window = nullptr;
                              editor = nullptr;
                              why = "ceiling " + ears->storyOf ("ceiling");
                              // Decided on the spot, without polling: the end has to be heard by
                              // the time the editor is gone, because nothing would be left to send
                              // it later.
                              return HostEars::isOneGesture (ears->storyOf ("ceiling")) ? Run::Outcome::passed : Run::Outcome::failed;
                          }});
        return steps;
    }

    std::vector<Run::Step> makeSteps()
    {
        std::vector<Run::Step> steps;

        // Has to be the first step, since it watches the screen from the window's first
        // appearance.
        steps.push_back (noWhiteUntilDrawn ("until the page has drawn the editor shows its dark background, never white"));

        // The address and the load state are compared as one text, so a page from anywhere else,
        // or one still loading, keeps the step waiting.
        steps.push_back (scriptStep ("page loads from the resource provider",
                                     "location.href + '|' + document.readyState",
                                     [] (const juce::String& a, juce::String&)
                                     { return passWhen (a == juce::WebBrowserComponent::getResourceProviderRoot() + "|complete"); }));

        // import() answers later through a promise, while an evaluation returns at once. The first
        // run therefore starts the import, and later runs report what has become of it: '' while
        // it is under way, 'ok', or the error. It starts the import just when window.__e2e is
        // missing, so it must come before the first step that creates that object, which is
        // advancedViewStep().
        steps.push_back (scriptStep ("the framework's module imports",
                                     "(function () {"
                                     "  if (! window.__e2e) {"
                                     "    window.__e2e = {};"
                                     "    import('./juce/index.js').then(m => { window.__e2e.juce = m; },"
                                     "                                  e => { window.__e2e.error = String(e); });"
                                     "  }"
                                     "  return window.__e2e.juce ? 'ok' : (window.__e2e.error || '');"
                                     "})()",
                                     [] (const juce::String& a, juce::String&)
                                     {
                                         // Any other text is the import's own error and will not
                                         // change, so there is no point in waiting for the
                                         // timeout.
                                         if (a.isNotEmpty() && a != "ok")
                                             return Run::Outcome::failed;
                                         return passWhen (a == "ok");
                                     }));

        steps.push_back (pageStartsStep());

        steps.push_back (scriptStep (
            "start-up data names 11 functions, 348 sliders, 83 combo boxes, 97 toggles, platform linux",
            "(function () { const d = window.__JUCE__.initialisationData; return JSON.stringify({"
            " f: d.__juce__functions.length, s: d.__juce__sliders.length, c: d.__juce__comboBoxes.length,"
            " t: d.__juce__toggles.length, p: d.__juce__platform }); })()",
            [] (const juce::String& a, juce::String& why)
            {
                const auto d = juce::JSON::parse (a);
                // Exact counts: adding or removing a native function or a relay means changing
                // them here and in the step's name. The platform comes as an array, so it is
                // compared through its JSON text, ["linux"].
                const bool ok = (int) d["f"] == 11 && (int) d["s"] == 348 && (int) d["c"] == 83 && (int) d["t"] == 97 && juce::JSON::toString (d["p"], true) == "[\"linux\"]";
                why = "got " + a;
                return ok ? Run::Outcome::passed : Run::Outcome::failed;
            }));

        // The native function answers with a promise, so the request goes out once and its result
        // is kept in the page as JSON text until a later evaluation picks it up. An empty text
        // means that it has not arrived.
        steps.push_back (scriptStep ("getSettings from the page equals the processor's settings",
                                     "(function () {"
                                     "  if (! window.__e2e.settingsAsked) {"
                                     "    window.__e2e.settingsAsked = true;"
                                     "    window.__e2e.juce.getNativeFunction('getSettings')()"
                                     "      .then(s => { window.__e2e.settings = JSON.stringify(s); });"
                                     "  }"
                                     "  return window.__e2e.settings || '';"
                                     "})()",
                                     [this] (const juce::String& a, juce::String& why)
                                     {
                                         if (a.isEmpty())
                                             return Run::Outcome::pending;
                                         // Worked out at the moment the page's answer is in,
                                         // straight from the processor and not by way of the page.
                                         // sameJson() is needed because the trip through JSON can
                                         // change a number's type.
                                         const auto expected = getSettings (*processor);
                                         why = "page " + a + " program " + juce::JSON::toString (expected, true);
                                         return sameJson (juce::JSON::parse (a), expected) ? Run::Outcome::passed
                                                                                           : Run::Outcome::failed;
                                     }));

        steps.push_back (scriptStep ("setUIScale(90) from the framework's module resizes the editor to 1116 x 810",
                                     "(function () {"
                                     "  if (! window.__e2e.scaled) {"
                                     "    window.__e2e.scaled = true;"
                                     "    window.__e2e.juce.getNativeFunction('setUIScale')(90)"
                                     "      .then(v => { window.__e2e.scale = v; });"
                                     "  }"
                                     "  return String(window.__e2e.scale || '');"
                                     "})()",
                                     [this] (const juce::String& a, juce::String& why)
                                     {
                                         why = "answer " + a + ", editor " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());
                                         // The sizes follow from 1240 x 900 at 100 %: 1240 * 0.9 =
                                         // 1116 and 900 * 0.9 = 810. The call's own answer, the
                                         // processor's stored scale and the editor's size all have
                                         // to show the change.
                                         return passWhen (a == "90" && processor->uiScale.load() == 90 && editor->getWidth() == 1116 && editor->getHeight() == 810);
                                     }));

        // Processor to page: set on the processor, as a host would, and read the page's state.
        steps.push_back ({"processor values set", [this] (juce::String&)
                          {
                              // Hosts speak in normalised values, so each is given from 0 to 1.
                              // For the choice, convertTo0to1() turns index 4 into its place in
                              // that range, which the next step reads back as 4.
                              processor->apvts.getParameter ("dryWet")->setValueNotifyingHost (0.25f);
                              processor->apvts.getParameter ("reverb1On")->setValueNotifyingHost (1.0f);
                              processor->apvts.getParameter ("ds1_type")->setValueNotifyingHost (processor->apvts.getParameter ("ds1_type")->convertTo0to1 (4.0f));
                              return Run::Outcome::passed;
                          }});
        steps.push_back (scriptStep ("a value changed on the processor reaches the page",
                                     "(function () { const j = window.__e2e.juce; return JSON.stringify({"
                                     " dryWet: j.getSliderState('dryWet').getNormalisedValue(),"
                                     " reverb: j.getToggleState('reverb1On').getValue(),"
                                     " dist: j.getComboBoxState('ds1_type').getChoiceIndex() }); })()",
                                     [] (const juce::String& a, juce::String&)
                                     {
                                         const auto d = juce::JSON::parse (a);
                                         // The script just reads, so it needs no guard and is
                                         // repeated until the changes have come through. The
                                         // tolerance allows for the float's way through text.
                                         return passWhen (std::abs ((double) d["dryWet"] - 0.25) < 1e-4 && (bool) d["reverb"] && (int) d["dist"] == 4);
                                     }));

        // Page to processor.
        steps.push_back (scriptStep ("values pushed from the page are sent",
                                     "(function () { const j = window.__e2e.juce;"
                                     " j.getSliderState('inputGain').setNormalisedValue(0.75);"
                                     " j.getToggleState('autoGain').setValue(true);"
                                     " j.getComboBoxState('oversample').setChoiceIndex(3);"
                                     " return 'sent'; })()",
                                     [] (const juce::String& a, juce::String&)
                                     { return a == "sent" ? Run::Outcome::passed : Run::Outcome::failed; }));
        steps.push_back ({"a value pushed from the page reaches the processor", [this] (juce::String& why)
                          {
                              why = "inputGain " + juce::String (parameterValue ("inputGain")) + ", autoGain " + juce::String (parameterValue ("autoGain")) + ", oversample " + juce::String (parameterValue ("oversample"));
                              // Index 3 has to arrive as 1.0, the top of the normalised range,
                              // which makes it the last of four choices: 3 / (4 - 1) = 1.
                              return passWhen (std::abs (parameterValue ("inputGain") - 0.75f) < 1e-4f && parameterValue ("autoGain") > 0.5f && std::abs (parameterValue ("oversample") - 1.0f) < 1e-4f);
                          }});

        // The page as a producer uses it: DOM events on its own controls, no calls into its code.
        steps.push_back (scriptStep ("a value typed into a big knob reaches the processor, mirrored",
                                     "(function () {"
                                     "  const knob = document.querySelector('#easy .knob.big[data-param=\"eq1_b2_gain\"]');"
                                     "  if (! window.__e2e.typed) {"
                                     "    window.__e2e.typed = true;"
                                     "    knob.querySelector('.knob-readout').click();"
                                     "    const input = knob.querySelector('.knob-input');"
                                     "    input.value = '7.5';"
                                     "    input.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: '7.5' }));"
                                     "    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));"
                                     "  }"
                                     "  return knob.querySelector('.knob-readout').textContent;"
                                     "})()",
                                     [this] (const juce::String& a, juce::String& why)
                                     {
                                         why = "readout " + a + ", eq1_b2_gain " + juce::String (realValue ("eq1_b2_gain")) + ", eq1_b3_gain " + juce::String (realValue ("eq1_b3_gain"));
                                         // The text went into band 2's knob alone, yet band 3's
                                         // gain must show 7.5 as well: that is the mirroring in
                                         // the step's name. The readout has to format the number
                                         // with its sign and unit.
                                         return passWhen (a == "+7.5 dB" && std::abs (realValue ("eq1_b2_gain") - 7.5f) < 1e-3f && std::abs (realValue ("eq1_b3_gain") - 7.5f) < 1e-3f);
                                     }));

        steps.push_back ({"a frequency set on the processor", [this] (juce::String&)
                          {
                              auto* freq = processor->apvts.getParameter ("eq1_b2_freq");
                              // Set through the normalised range as a host would, so 1250 Hz is
                              // converted first. The next step expects the page to show it as
                              // "1.25 kHz".
                              freq->setValueNotifyingHost (freq->convertTo0to1 (1250.0f));
                              return Run::Outcome::passed;
                          }});
        steps.push_back (scriptStep ("changes the big knob's readout",
                                     "document.querySelector('#easy .knob.big[data-param=\"eq1_b2_freq\"] .knob-readout').textContent",
                                     [] (const juce::String& a, juce::String&)
                                     { return passWhen (a == "1.25 kHz"); }));

        // Comes after the steps that use the big knobs in #easy. What follows works on the rack
        // and on #grid, and the last step of the list expects this view to have been kept.
        steps.push_back (advancedViewStep());

        // A click on a rack block: press and release in place, as the rack sees a click.
        steps.push_back (scriptStep ("a click on DIST 1 in the rack selects it and shows its panel",
                                     "(function () {"
                                     "  const block = document.querySelector('#chain .chain-stage[data-stage=\"1\"]');"
                                     "  if (! window.__e2e.selected) {"
                                     "    window.__e2e.selected = true;"
                                     "    const r = block.getBoundingClientRect();"
                                     "    const at = { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: 'mouse', isPrimary: true,"
                                     "                 button: 0, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };"
                                     "    block.dispatchEvent(new PointerEvent('pointerdown', { ...at, buttons: 1 }));"
                                     "    block.dispatchEvent(new PointerEvent('pointerup', { ...at, buttons: 0 }));"
                                     "    block.dispatchEvent(new MouseEvent('click', at));"
                                     "  }"
                                     "  return JSON.stringify({ selected: block.classList.contains('selected'),"
                                     "    drive: !! document.querySelector('#grid .knob[data-param=\"ds1_drive\"]') });"
                                     "})()",
                                     [this] (const juce::String& a, juce::String&)
                                     {
                                         const auto d = juce::JSON::parse (a);
                                         // The selection is read from the processor and the panel
                                         // from the page, so the click has to have had its effect
                                         // on both.
                                         return passWhen (processor->selectedStage.load() == 1 && (bool) d["drive"]);
                                     }));

        // The list is opened and the entry chosen once. If no entry has that name the script notes
        // it, since a click that never happened would otherwise look like a slow load and run into
        // the timeout.
        steps.push_back (scriptStep ("loading a preset from the preset bar changes the processor and the page",
                                     "(function () {"
                                     "  if (! window.__e2e.preset) {"
                                     "    window.__e2e.preset = true;"
                                     "    document.querySelector('.preset-bar .preset-display').click();"
                                     "    const pick = [...document.querySelectorAll('.preset-list .preset-name')].find(b => b.textContent === 'Punisher');"
                                     "    if (pick) pick.click(); else window.__e2e.noPreset = true;"
                                     "  }"
                                     "  return JSON.stringify({ missing: !! window.__e2e.noPreset,"
                                     "    shown: document.querySelector('.preset-bar .preset-display').textContent,"
                                     "    rack: [...document.querySelectorAll('#chain .chain-stage')].map(b => b.dataset.stage).join(','),"
                                     "    names: [...document.querySelectorAll('#chain .chain-name')].map(b => b.textContent).join('|'),"
                                     "    drive: document.querySelector('#grid .knob[data-param=\"ds1_drive\"] .knob-readout').textContent });"
                                     "})()",
                                     [this] (const juce::String& a, juce::String& why)
                                     {
                                         const auto d = juce::JSON::parse (a);
                                         if ((bool) d["missing"])
                                         {
                                             why = "no preset named Punisher in the list";
                                             return Run::Outcome::failed;
                                         }
                                         why = "page " + a + ", processor preset " + processor->presetManager.getCurrentPresetName() + ", chain " + processor->getChainString() + ", ds1_drive " + juce::String (realValue ("ds1_drive"));
                                         // The rack's stage numbers must match the processor's
                                         // chain in order, and the names spell out the same order
                                         // for this preset. ds1_drive is checked twice, as 82 in
                                         // the processor and as "82%" on its knob. Page and
                                         // processor may settle at different times, so a partial
                                         // match keeps waiting.
                                         return passWhen (processor->presetManager.getCurrentPresetName() == "Punisher" && std::abs (realValue ("ds1_drive") - 82.0f) < 1e-3f && d["shown"].toString() == "Punisher" && d["rack"].toString() == processor->getChainString() && d["names"].toString() == "EQ 1|DIST 1|EQ 2|DIST 2|DIST 3|EQ 3|SHAPER|EQ 4" && d["drive"].toString() == "82%");
                                     }));

        // The page follows the window: its design is zoomed by the new size's ratio.
        steps.push_back (scriptStep ("110% chosen in the settings dialog resizes the window to 1364 x 990",
                                     "(function () {"
                                     "  const overlay = document.querySelector('.overlay');"
                                     "  if (! window.__e2e.dialog) {"
                                     "    window.__e2e.dialog = true;"
                                     "    document.querySelector('.view-switch .gear').click();"
                                     "    window.__e2e.opened = overlay.classList.contains('open');"
                                     "    const select = overlay.querySelector('select');"
                                     "    select.value = '110';"
                                     "    select.dispatchEvent(new Event('input', { bubbles: true }));"
                                     "    select.dispatchEvent(new Event('change', { bubbles: true }));"
                                     "  }"
                                     "  return JSON.stringify({ opened: window.__e2e.opened, width: innerWidth, height: innerHeight,"
                                     "    transform: document.getElementById('stage').style.transform });"
                                     "})()",
                                     [this] (const juce::String& a, juce::String& why)
                                     {
                                         const auto d = juce::JSON::parse (a);
                                         why = "page " + a + ", uiScale " + juce::String (processor->uiScale.load()) + ", editor " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());
                                         // Taken once at the click, so waiting cannot change it: a
                                         // dialog that did not open fails at once.
                                         if (!(bool) d["opened"])
                                             return Run::Outcome::failed;
                                         // From the same 1240 x 900 as before: 1240 * 1.1 = 1364
                                         // and 900 * 1.1 = 990. The editor and the page's inner
                                         // size must both arrive there, and the transform is
                                         // compared by its beginning so that further decimals do
                                         // not matter.
                                         return passWhen (processor->uiScale.load() == 110 && editor->getWidth() == 1364 && editor->getHeight() == 990 && (int) d["width"] == 1364 && (int) d["height"] == 990 && d["transform"].toString().startsWith ("scale(1.1"));
                                     }));

        // A producer closes the window and opens it again: a fresh editor and page.
        steps.push_back ({"the editor closes and a new one opens", [this] (juce::String& why)
                          {
                              // Written beforehand; it is printed just if the step fails.
                              why = "no web view in the new editor";
                              // The processor stays while the editor is replaced. The new page
                              // starts with no window.__e2e, so the steps after this one cannot
                              // use the module or the flags of the earlier ones.
                              return openEditor() ? Run::Outcome::passed : Run::Outcome::failed;
                          }});
        steps.push_back (noWhiteUntilDrawn ("the reopened editor shows its dark background until its page has drawn"));
        steps.push_back (scriptStep ("the reopened page starts and shows the advanced view it was left in",
                                     "JSON.stringify({ version: document.getElementById('version').textContent,"
                                     "  easyClass: document.body.classList.contains('easy-mode') })",
                                     [] (const juce::String& a, juce::String&)
                                     {
                                         const auto d = juce::JSON::parse (a);
                                         // The view must come from the processor, whose easyMode
                                         // was switched off earlier, since this page has had no
                                         // click. The version text shows that the page has
                                         // started, so the class is not read too early.
                                         return passWhen (d["version"].toString().isNotEmpty() && !(bool) d["easyClass"]);
                                     }));

        return steps;
    }

    // Declared so that each member comes after those it depends on; destruction in reverse order
    // then agrees with the order in shutdown().
    std::unique_ptr<TempHome> home;
    std::unique_ptr<TarnvoltAudioProcessor> processor;
    std::unique_ptr<HostEars> ears;
    TarnvoltAudioProcessorEditor* editor = nullptr; // owned by the window
    std::unique_ptr<Window> window;
    std::unique_ptr<Run> run;
    // True while an evaluation is out and its callback has not come back.
    bool waiting = false;
    // True once the current gesture step's script has been answered, until its story is decided.
    bool sent = false;
    // Empty when there is no answer to look at, which is different from an answer that is an empty
    // text.
    std::optional<juce::String> lastAnswer;
    // Zero until a poll first finds the page shown.
    juce::uint32 shownSince = 0;
};
} // namespace

// The product library is compiled as a plug-in, whose headers refuse START_JUCE_APPLICATION;
// this is what that macro expands to in an application.
juce::JUCEApplicationBase* juce_CreateApplication();
// The framework's main() takes ownership of the returned application and deletes it at the end.
juce::JUCEApplicationBase* juce_CreateApplication() { return new EditorWebViewTest(); }

int main (int argc, char* argv[])
{
    // Has to be set before main() is called, which uses this pointer to create the application.
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}

/*
 * Checks the editor's layout, fonts, colours and rendering, the read-only behaviour of its help
 * box, and the structure of the help text. Most tests share a fixture that owns a processor and
 * the editor made from it, and they inspect either the child components or a snapshot image.
 * Snapshots need no window; only the focus test puts the editor on a display and runs the message
 * loop. One test writes its rendering to the build folder, and another compares a fresh rendering
 * with the stored picture.
 */
#include "HelpText.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// The editor keeps its two children private; tests reach them through this.
struct KnobcellarEditorInspector
{
    static juce::Label& title (KnobcellarAudioProcessorEditor& e) { return e.titleLabel; }
    static juce::TextEditor& helpBox (KnobcellarAudioProcessorEditor& e) { return e.helpBox; }
};

namespace EditorTest
{

namespace
{

using Inspector = KnobcellarEditorInspector;

// The window is drawn from DejaVu's fonts, which every Debian and Ubuntu
// system with Fontconfig has, whatever else is installed (JUCE would take
// Liberation Sans first where Wine brought it), so that its rendering is the
// same wherever those fonts are. Set before JUCE first looks for fonts.
const auto dejaVuFonts = "/usr/share/fonts/truetype/dejavu";
// As a namespace-scope constant this runs during static initialisation, before any test body. The
// final 0 tells setenv to keep a JUCE_FONT_PATH that is already set, and without the folder the
// variable is left untouched.
[[maybe_unused]] const bool fontsChosen = std::filesystem::is_directory (dejaVuFonts)
                                          && ::setenv ("JUCE_FONT_PATH", dejaVuFonts, 0) == 0;

struct EditorFixture : ::testing::Test
{
    // Declared before the editor, so it is built first and destroyed last: the editor is created
    // from it and must not outlive it.
    KnobcellarAudioProcessor processor;
    // The cast gives null if createEditor returns another class; the first test asserts against
    // that, while the others use the pointer directly.
    std::unique_ptr<KnobcellarAudioProcessorEditor> editor {
        dynamic_cast<KnobcellarAudioProcessorEditor*> (processor.createEditor()) };

    // At scale 1.0 a pixel of the image has the same coordinates as the point in the editor, so
    // tests can use layout numbers as pixel positions.
    juce::Image render() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
    juce::TextEditor& helpBox() { return Inspector::helpBox (*editor); }
};

// Runs the message loop for a while, so that requests reach the display and
// its events arrive. JUCE's loop stops for good once stopped, so this works once per
// process (ctest runs each test in a process of its own).
void runMessageLoopFor (int milliseconds)
{
    struct Stopper : juce::Timer
    {
        void timerCallback() override
        {
            // A juce::Timer repeats until stopped, so it is stopped at its first tick, before the
            // loop is told to end.
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    } stopper;

    // The timer must be running before the loop starts, because runDispatchLoop blocks until the
    // callback stops it.
    stopper.startTimer (milliseconds);
    juce::MessageManager::getInstance()->runDispatchLoop();
}

// Brightness here is that of the largest colour channel, so red, green and blue must all lie below
// 0.3. Pale, smoothed edges of glyphs do not count as dark.
bool isDark (juce::Colour c) { return c.getBrightness() < 0.3f; }

// Searches all levels below the root, since a text editor keeps its scroll bars in a nested
// viewport. Visibility is the bar's own flag, so no window is needed, but a bar inside a hidden
// parent would be listed too.
std::vector<juce::ScrollBar*> visibleScrollBars (juce::Component& root)
{
    std::vector<juce::ScrollBar*> found;

    for (auto* child : root.getChildren())
    {
        if (auto* bar = dynamic_cast<juce::ScrollBar*> (child); bar != nullptr && bar->isVisible())
            found.push_back (bar);

        for (auto* bar : visibleScrollBars (*child))
            found.push_back (bar);
    }

    return found;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Equal bounds are required first, so that the loop over a's pixels also stays inside b.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

} // namespace

TEST_F (EditorFixture, OpensAt640By425AndIsNotResizable)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 425);
    EXPECT_FALSE (editor->isResizable());
    // A constrainer without settings supplies JUCE's own default limits, so the comparison does
    // not depend on what those numbers are.
    const juce::ComponentBoundsConstrainer unlimited;
    ASSERT_NE (editor->getConstrainer(), nullptr);
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), unlimited.getMinimumWidth()) << "no size limits set";
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), unlimited.getMaximumWidth()) << "no size limits set";
}

TEST_F (EditorFixture, ChildrenFollowTheLayoutAtAnySize)
{
    // The margins are 16 at the sides and bottom and 12 at the top. The title ends at 12 + 32 = 44
    // and the box starts 12 lower, at 56. At 900 by 300 the width is 900 - 32 = 868 and the box
    // height is 300 - 56 - 16 = 228.
    struct { int width, height; juce::Rectangle<int> title, box; } sizes[] {
        { 640, 425, { 16, 12, 608, 32 }, { 16, 56, 608, 353 } },
        { 900, 300, { 16, 12, 868, 32 }, { 16, 56, 868, 228 } },
    };

    for (auto& s : sizes)
    {
        editor->setSize (s.width, s.height);
        EXPECT_EQ (Inspector::title (*editor).getBounds(), s.title) << s.width << "x" << s.height;
        EXPECT_EQ (helpBox().getBounds(), s.box) << s.width << "x" << s.height;
    }
}

TEST_F (EditorFixture, TitleAndHelpBoxHaveTheirFontsAndColours)
{
    auto& title = Inspector::title (*editor);
    EXPECT_EQ (title.getText(), "Knobcellar 1.0 - Shared Parameter Storage");
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 21.0f);
    EXPECT_TRUE (title.getFont().isBold());
    EXPECT_EQ (title.findColour (juce::Label::textColourId), juce::Colours::black);

    auto& box = helpBox();
    EXPECT_EQ (box.getText(), knobcellar::helpText);
    EXPECT_FLOAT_EQ (box.getFont().getHeight(), 15.0f);
    EXPECT_FALSE (box.getFont().isBold() || box.getFont().isItalic());
    EXPECT_TRUE (box.isMultiLine() && box.isReadOnly());
    EXPECT_EQ (box.findColour (juce::TextEditor::backgroundColourId), juce::Colours::white);
    EXPECT_EQ (box.findColour (juce::TextEditor::textColourId), juce::Colours::black);
    EXPECT_EQ (box.findColour (juce::TextEditor::outlineColourId), juce::Colours::lightgrey);
}

TEST_F (EditorFixture, RendersWhiteWithADarkTitleAndALightGreyOutline)
{
    const auto image = render();

    // These points avoid both children: four near the corners, one in the gap between title and
    // box (44 to 56), and one below the box, which ends at 56 + 353 = 409.
    for (auto [x, y] : { std::pair { 2, 2 }, { 637, 2 }, { 2, 422 }, { 637, 422 }, { 320, 50 }, { 320, 418 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colours::white) << x << "," << y;

    int darkInTitle = 0;
    // The loops cover exactly the title's bounds at the default size: x from 16 to 623, y from 12
    // to 43.
    for (int y = 12; y < 44; ++y)
        for (int x = 16; x < 624; ++x)
            darkInTitle += isDark (image.getPixelAt (x, y)) ? 1 : 0;
    EXPECT_GT (darkInTitle, 100) << "the title is drawn in black";

    EXPECT_EQ (image.getPixelAt (16, 300), juce::Colours::lightgrey) << "left outline";
    // The box is 608 wide from x = 16, so its last column is 16 + 608 - 1 = 623.
    EXPECT_EQ (image.getPixelAt (623, 300), juce::Colours::lightgrey) << "right outline";
    EXPECT_EQ (image.getPixelAt (17, 300), juce::Colours::white) << "the outline is one pixel wide";

    // The picture in the README comes from this rendering; it goes into the
    // build folder, wherever the program is run from.
    const auto picture = juce::File (KNOBCELLAR_TEST_OUTPUT_DIR).getChildFile ("editor.png");
    // FileOutputStream continues at the end of an existing file, so a picture left by an earlier
    // run has to go first, or the new one would be appended to it.
    picture.deleteFile();
    juce::FileOutputStream out (picture);
    ASSERT_TRUE (out.openedOk()) << picture.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << picture.getFullPathName();
}

// The README's picture is this rendering, pixel for pixel: JUCE's software
// renderer draws the same pixels from the same font files, so any difference
// is a change to the window (or a picture made from another one). Without
// DejaVu (see dejaVuFonts) other glyphs are drawn, and another JUCE release
// (upstream JUCE on a system without Debian's) wraps the text elsewhere:
// there the test skips.
TEST_F (EditorFixture, TheReadmePictureIsTheWindow)
{
    const juce::String pictureJuce (KNOBCELLAR_README_PICTURE_JUCE);
    const auto juceVersion = juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "." + juce::String (JUCE_BUILDNUMBER);

    if (juceVersion != pictureJuce)
        GTEST_SKIP() << "docs/editor.png was drawn with JUCE " << pictureJuce << "; this build has JUCE " << juceVersion;

    const juce::String pictureTypeface ("DejaVu Sans");
    // Asks for the typeface JUCE really chose, so a font path set from outside that leads to
    // another font also ends in a skip.
    const auto typeface = juce::Font (juce::FontOptions {}).getTypefacePtr()->getName();

    if (typeface != pictureTypeface)
        GTEST_SKIP() << "docs/editor.png was drawn with " << pictureTypeface << "; this system's default typeface is " << typeface;

    const juce::File pictureFile (KNOBCELLAR_README_PICTURE);
    const auto picture = juce::ImageFileFormat::loadFrom (pictureFile);
    ASSERT_TRUE (picture.isValid()) << pictureFile.getFullPathName();
    const auto image = render();
    // The loops below take their limits from the rendering, so both pictures must have the same
    // size before pixels are compared.
    ASSERT_EQ (picture.getBounds(), image.getBounds());

    int differing = 0;
    juce::Point<int> first;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (picture.getPixelAt (x, y).getARGB() != image.getPixelAt (x, y).getARGB() && differing++ == 0)
                first = { x, y };

    EXPECT_EQ (differing, 0) << pictureFile.getFullPathName() << " differs from the window as it renders now in "
                             << differing << " pixels, the first at " << first.x << "," << first.y
                             << "; if the window changed on purpose, run scripts/dev/update-editor-picture";
}

TEST_F (EditorFixture, OutlineStaysLightGreyWhileTheBoxHasFocus)
{
    juce::String reason;
    if (! knobcellar::test::ensureDisplay (reason))
    {
        // A missing display counts as a failure only where one is required. FAIL leaves the test,
        // so the skip below is reached only in the other case.
        if (knobcellar::test::displayIsRequired())
            FAIL() << reason;
        GTEST_SKIP() << reason;
    }

    // The editor needs a native window of its own from here on: getWindowHandle and getPeer give
    // nothing useful for a component that is not on the desktop.
    editor->addToDesktop (0);
    editor->setVisible (true);
    runMessageLoopFor (300); // the window gets mapped
    // The window gets the display's focus before the box asks for JUCE's, since a component can
    // hold keyboard focus only in a focused window.
    ASSERT_TRUE (knobcellar::test::focusWindow ((unsigned long) (juce::pointer_sized_int) editor->getWindowHandle()));
    helpBox().grabKeyboardFocus();
    ASSERT_TRUE (helpBox().hasKeyboardFocus (true))
        << "window focused: " << editor->getPeer()->isFocused() << ", box showing: " << helpBox().isShowing()
        << ", box wants focus: " << helpBox().getWantsKeyboardFocus();

    const auto image = render();
    EXPECT_EQ (image.getPixelAt (16, 300), juce::Colours::lightgrey);
    // Column 17 is the first one inside the outline, so an outline two pixels wide would colour
    // it.
    EXPECT_EQ (image.getPixelAt (17, 300), juce::Colours::white) << "no thicker focused outline";
}

TEST_F (EditorFixture, HelpTextCannotBeEdited)
{
    auto& box = helpBox();
    const auto original = box.getText();

    // Gives the paste below something to insert, so that an unchanged text means the box refused
    // it.
    juce::SystemClipboard::copyTextToClipboard ("pasted");
    // With the caret after the fifth character there is text on both sides, so backspace and
    // delete would each have something to remove.
    box.setCaretPosition (5);
    box.keyPressed (juce::KeyPress ('x'));
    box.paste();
    box.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    box.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    // Now a selection of 20 characters is offered to cut and delete, which act differently on a
    // selection than on a bare caret.
    box.setHighlightedRegion ({ 0, 20 });
    box.cut();
    box.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));

    EXPECT_EQ (box.getText(), original);
}

TEST_F (EditorFixture, ScrollsVerticallyOnlyWhenTheTextIsTallerThanTheBox)
{
    EXPECT_TRUE (visibleScrollBars (helpBox()).empty()) << "the help text fits at 640 by 425";

    // The box shrinks from 608 by 353 to 268 by 128 (300 - 32 and 200 - 72), so the text wraps
    // into more lines and has less height to show them.
    editor->setSize (300, 200);
    const auto bars = visibleScrollBars (helpBox());
    ASSERT_EQ (bars.size(), 1u);
    EXPECT_TRUE (bars[0]->isVertical()) << "lines wrap, so there is never a horizontal bar";
}

TEST_F (EditorFixture, ContentDoesNotChangeWhenParametersChange)
{
    const auto before = render();

    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.5f);

    // render paints the editor again, so a value read while painting would show up as a
    // difference.
    EXPECT_TRUE (sameImages (before, render()));
}

TEST (HelpText, HasFiveBlocksWithTheirHeadingsAndQuotedWords)
{
    const juce::String text (knobcellar::helpText);

    juce::StringArray blocks;
    // addTokens splits at single characters, not at a sequence, so each pair of line breaks first
    // becomes one \x01. The single breaks after the headings stay inside their blocks.
    blocks.addTokens (text.replace ("\n\n", "\x01"), "\x01", {});
    ASSERT_EQ (blocks.size(), 5) << "blocks are separated by one empty line";

    EXPECT_EQ (blocks[0], "The VST that does nothing... so your scripts can do more.");
    EXPECT_TRUE (blocks[2].startsWith ("RECOMMENDED SETUP\n"));
    EXPECT_TRUE (blocks[3].startsWith ("CUSTOM PARAMETER NAMES\n"));

    for (int i : { 0, 1, 4 })
        EXPECT_FALSE (blocks[i].containsChar ('\n')) << "block " << i << " is one line";
    for (int i : { 2, 3 })
        EXPECT_EQ (juce::StringArray::fromLines (blocks[i]).size(), 2) << "heading and one paragraph";

    EXPECT_FALSE (text.endsWithChar ('\n'));
    EXPECT_FALSE (text.contains ("\n\n\n"));
    const std::string bytes (knobcellar::helpText);
    // Where char is signed, a byte above 127 is negative and would pass the comparison without the
    // cast.
    EXPECT_TRUE (std::all_of (bytes.begin(), bytes.end(), [] (char c) { return (unsigned char) c < 128; })) << "plain ASCII";

    for (auto* quoted : { "gmem", "Dialwarden", "ReaLearn", "\"Monitoring FX\"", "\"Master track\"",
                          "\"KnobcellarConfig.csv\"", "tab- or comma-separated ID and name",
                          "\"Contents/x86_64-win\"", "\"Contents/Resources\"", "\"UI\"" })
        EXPECT_TRUE (text.contains (quoted)) << quoted;
}

} // namespace EditorTest

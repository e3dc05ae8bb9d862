#pragma once

#include "editor/BexilEditor.h"
#include "editor/EditorSettings.h"
#include "platform/Clock.h"
#include "MouseEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace bexil::test
{

/** A processor and its editor, off screen, with the settings file in a fresh config folder, the main display's user
    area and the millisecond clock under the test's control. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configFolder.createDirectory();
        const char* old = std::getenv ("XDG_CONFIG_HOME");
        oldConfigHome = old != nullptr ? juce::String (old) : juce::String();
        hadConfigHome = old != nullptr;
        ::setenv ("XDG_CONFIG_HOME", configFolder.getFullPathName().toRawUTF8(), 1);

        displayArea = { 0, 0, 1920, 1040 };
        BexilEditor::mainDisplayUserArea = [this] { return displayArea; };
        setMillisecondClock ([this] { return now; });
        processor = std::make_unique<BexilProcessor> (HostKind::plugin);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        setMillisecondClock ({});
        BexilEditor::mainDisplayUserArea = nullptr;
        if (hadConfigHome)
            ::setenv ("XDG_CONFIG_HOME", oldConfigHome.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
        configFolder.deleteRecursively();
    }

    BexilEditor& openEditor()
    {
        editor.reset();
        editor = std::make_unique<BexilEditor> (*processor);
        return *editor;
    }

    /** The settings as a fresh reader finds them on disk. */
    static std::unique_ptr<juce::PropertiesFile> storedSettings() { return openEditorSettings(); }

    static void storeSetting (const juce::String& key, const juce::var& value)
    {
        auto settings = openEditorSettings();
        settings->setValue (key, value);
        ASSERT_TRUE (settings->save());
    }

    juce::File configFolder { juce::File::createTempFile ("bexil-config") };
    juce::Rectangle<int> displayArea;
    juce::uint32 now = 100000;
    std::unique_ptr<BexilProcessor> processor;
    std::unique_ptr<BexilEditor> editor;

private:
    juce::String oldConfigHome;
    bool hadConfigHome = false;
};

} // namespace bexil::test

/*
 * Tests how typed names become file names, how the user folders are formed and created below the
 * documents folder, and how the documents folder is found from the XDG settings and $HOME. The
 * userFolder test points the documents folder at a temporary one through TempDocumentsFolder. The
 * platform tests build a throwaway home under a temporary root, write its .config/user-dirs.dirs,
 * and change environment variables through ScopedEnvironment, which puts them back when the
 * fixture is destroyed.
 */
#include "platform/UserFolders.h"
#include "state/UserFolder.h"
#include "tests/support/TempDocumentsFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace bexil::test
{
namespace
{

TEST (LegalFileName, CleansTheTypedName)
{
    const juce::String x140 = juce::String::repeatedString ("x", 140);
    const juce::String y136 = juce::String::repeatedString ("y", 136);

    struct Case
    {
        const char* what;
        juce::String name;
        juce::String expected;
    };
    // Every result is at most 128 characters. A short extension at the end survives the cut: 136
    // y's plus ".wav" is 140 characters, so 124 y's are kept before ".wav" to make 128. A dot far
    // from the end, or only a leading dot, is not taken as an extension, so the plain first 128
    // characters are kept.
    const Case cases[] = {
        {"blanks around", "  Boom Bap \t", "Boom Bap"},
        {"forbidden characters", "a:b*c", "abc"},
        {"slash and question mark", "Funk/Rock?", "FunkRock"},
        {"every forbidden character", "\"#@,;:<>*^|?\\/", "Untitled"},
        {"only question marks", "???", "Untitled"},
        {"empty", "", "Untitled"},
        {"only blanks", "   ", "Untitled"},
        {"inner blanks and dots stay", "My  Kit v1.2", "My  Kit v1.2"},
        {"long without a dot", x140, x140.substring (0, 128)},
        {"long ending in an extension", y136 + ".wav", y136.substring (0, 124) + ".wav"},
        {"long with a dot too far from the end", "a." + x140, ("a." + x140).substring (0, 128)},
        {"long with only a leading dot", "." + x140, ("." + x140).substring (0, 128)},
        {"trimmed before cutting", "   " + x140 + "   ", x140.substring (0, 128)},
    };

    for (const auto& c : cases)
    {
        const auto legal = legalFileName (c.name);
        EXPECT_EQ (legal, c.expected) << c.what;
        EXPECT_LE (legal.length(), 128) << c.what;
    }
}

TEST (UserFolder, FormsAndCreatesTheFoldersBelowDocuments)
{
    TempDocumentsFolder documents;
    const auto bexil = documents.folder.getChildFile ("Bexil");
    ASSERT_FALSE (bexil.exists());

    const auto kits = userFolder ("Kits");
    EXPECT_EQ (kits, bexil.getChildFile ("Kits"));
    EXPECT_TRUE (kits.isDirectory());

    // An empty subfolder name yields the Bexil folder itself.
    EXPECT_EQ (userFolder (""), bexil);
    EXPECT_EQ (userFolder ("Beats"), bexil.getChildFile ("Beats"));
    EXPECT_TRUE (bexil.getChildFile ("Beats").isDirectory());

    // Asking again for a folder that exists changes nothing.
    EXPECT_TRUE (kits.getChildFile ("keep").create().wasOk());
    EXPECT_EQ (userFolder ("Kits"), kits);
    EXPECT_TRUE (kits.getChildFile ("keep").existsAsFile());
}

/** Sets environment variables for one test and puts the old values back afterwards. */
class ScopedEnvironment
{
public:
    // Restoring in reverse order of the set calls means a variable set twice ends with the value
    // it had before its first set, not the one in between.
    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv (it->first.c_str());
        }
    }

    void set (const char* name, std::optional<juce::String> value)
    {
        const char* old = std::getenv (name);
        // The old value is read before the change. A variable that did not exist is saved as
        // nullopt, so the destructor unsets it instead of leaving it set to an empty string.
        saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
        if (value)
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

private:
    // One entry per set call, in call order, with repeats of the same name kept.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

class PlatformFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.createDirectory();
        home.createDirectory();
    }

    // Home and its .config lie inside root, so this one call removes everything the tests wrote.
    void TearDown() override { root.deleteRecursively(); }

    void writeUserDirs (const juce::String& line)
    {
        const auto config = home.getChildFile (".config");
        config.createDirectory();
        // The whole file is replaced on each call, so a case with an empty line keeps no setting
        // left over from the case before it.
        ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").replaceWithText (line + "\n"));
    }

    // A fresh path in the temporary folder; SetUp makes it a directory.
    const juce::File root{juce::File::createTempFile ("bexil-platform")};
    const juce::File home{root.getChildFile ("home")};
    ScopedEnvironment environment;
};

TEST_F (PlatformFolders, DocumentsFolderFollowsTheXdgSettings)
{
    const auto papers = home.getChildFile ("Papers");
    ASSERT_TRUE (papers.createDirectory().wasOk());
    const auto elsewhere = root.getChildFile ("elsewhere");

    struct Case
    {
        const char* what;
        std::optional<juce::String> xdgVariable;
        juce::String userDirsLine;
        juce::File expected;
    };
    const Case cases[] = {
        {"variable", elsewhere.getFullPathName(), "", elsewhere},
        {"variable relative to $HOME", juce::String ("$HOME/Stuff"), "", home.getChildFile ("Stuff")},
        {"variable wins over the user-dirs file", elsewhere.getFullPathName(), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"",
         elsewhere},
        {"user-dirs file", std::nullopt, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", papers},
        {"neither", std::nullopt, "", home.getChildFile ("Documents")},
        {"relative variable is ignored", juce::String ("Documents"), "", home.getChildFile ("Documents")},
        {"root variable is ignored", juce::String ("/"), "", home.getChildFile ("Documents")},
    };

    // HOME is set once for every case, so "$HOME/Stuff" is expected to expand to the temporary
    // home.
    environment.set ("HOME", home.getFullPathName());
    for (const auto& c : cases)
    {
        // A nullopt value unsets the variable, so the "user-dirs file" and "neither" cases run
        // without it.
        environment.set ("XDG_DOCUMENTS_DIR", c.xdgVariable);
        writeUserDirs (c.userDirsLine);
        EXPECT_EQ (userDocumentsFolder(), c.expected) << c.what;
    }
}

TEST_F (PlatformFolders, WithoutADocumentsFolderTheBaseIsHomeNeverTheRoot)
{
    environment.set ("XDG_DOCUMENTS_DIR", std::nullopt);

    // A user-dirs file naming the root gives no documents folder: the user folders go below home.
    environment.set ("HOME", home.getFullPathName());
    writeUserDirs ("XDG_DOCUMENTS_DIR=\"/\"");
    EXPECT_EQ (userDocumentsFolder(), juce::File());
    EXPECT_EQ (userFolder ("Kits"), home.getChildFile ("Bexil").getChildFile ("Kits"));
    EXPECT_TRUE (home.getChildFile ("Bexil").getChildFile ("Kits").isDirectory());

    // A broken $HOME must not turn "~/Documents" into "/Documents".
    for (const char* brokenHome : {"/", "", "relative/home"})
    {
        // An empty string sets HOME to empty rather than unsetting it.
        environment.set ("HOME", juce::String (brokenHome));
        const auto documents = userDocumentsFolder();
        EXPECT_NE (documents, juce::File ("/")) << brokenHome;
        // Checking the parent as well rules out "/Documents", whose parent is the root.
        EXPECT_NE (documents.getParentDirectory(), juce::File ("/")) << brokenHome;
        EXPECT_NE (userHomeFolder(), juce::File ("/")) << brokenHome;
    }
}

} // namespace
} // namespace bexil::test

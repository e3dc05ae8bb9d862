/*
 * Checks how privateTempFolder picks a folder from a TempFolderPlaces and what it leaves on disk.
 * Each test gets a fresh root that holds run and tmp folders but no cache folder, and removes it
 * again in TearDown. The first test offers a runtime path, a cache path and the shared temp folder
 * in different usable combinations and expects the first usable one, made when missing, with mode
 * 0700. The second test plants a symbolic link, a plain file, a folder open to everybody and, when
 * run as root, a folder owned by another account where the per-user folder should be.
 */
#include "platform/TempFolder.h"
#include "tests/support/FreshTempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bexil::test
{
namespace
{

class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // freshTempFolder gives each test its own root, so the cases never see each other's
        // folders or the real temp folder.
        root = freshTempFolder ("bexil-tempfolder");
        ASSERT_TRUE (root.isDirectory());
        ASSERT_TRUE (root.getChildFile ("run").createDirectory());
        ASSERT_TRUE (root.getChildFile ("tmp").createDirectory());
    }

    void TearDown() override { root.deleteRecursively (false); }

    juce::String path (const char* name) const { return root.getChildFile (name).getFullPathName(); }
    juce::File sharedChild() const
    {
        // The folder expected under tmp when neither the runtime nor the cache place is usable:
        // "Bexil-" and the effective user id, such as Bexil-1000 for uid 1000.
        return root.getChildFile ("tmp").getChildFile ("Bexil-" + juce::String ((int) ::geteuid()));
    }
    static int mode (const juce::File& f)
    {
        struct stat info
        {
        };
        // lstat describes a link itself and not its target, and the mask keeps only the permission
        // bits, so 0700 compares directly; -1 stands for a path that cannot be read.
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    juce::File root;
};

TEST_F (TempFolderTest, TakesTheFirstUsablePlaceAndMakesItPrivate)
{
    struct Case
    {
        const char* what;
        bool runtime, cache;
        const char* expected; // relative to root
    };
    const Case cases[] = {
        {"runtime folder first", true, true, "run/Bexil"},
        {"cache folder, made when missing", false, true, "cache/Bexil"},
        {"own folder in the shared temp", false, false, nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A relative runtime path and an empty cache path are the unusable forms here, and the
        // cases expect each to be passed over for the next place.
        TempFolderPlaces places{c.runtime ? path ("run") : juce::String ("relative/run"),
                                c.cache ? path ("cache") : juce::String(), root.getChildFile ("tmp")};
        const auto folder = privateTempFolder (places);
        const auto expected = c.expected != nullptr ? root.getChildFile (c.expected) : sharedChild();
        EXPECT_EQ (folder, expected);
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (mode (folder), 0700);
        // Removing the made folder keeps the next case from finding one that an earlier case
        // created.
        folder.deleteRecursively (false);
    }
}

TEST_F (TempFolderTest, RefusesSharedFoldersItDoesNotOwnOrThatAreLinks)
{
    const TempFolderPlaces places{{}, {}, root.getChildFile ("tmp")};
    const auto planted = sharedChild();

    // Somebody else's folder linked in our place.
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // The link has the per-user folder's name but leads elsewhere, and the empty File returned
    // means the place was refused.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), planted.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (privateTempFolder (places), juce::File());
    ASSERT_EQ (::unlink (planted.getFullPathName().toRawUTF8()), 0);

    // A plain file where the folder should be.
    ASSERT_TRUE (planted.replaceWithText ("x"));
    EXPECT_EQ (privateTempFolder (places), juce::File());
    ASSERT_TRUE (planted.deleteFile());

    // Our own folder left open to everybody is closed again.
    ASSERT_EQ (::mkdir (planted.getFullPathName().toRawUTF8(), 0777), 0);
    // mkdir's mode is reduced by the process umask, so chmod makes sure the folder really is open
    // to everybody before the call.
    ASSERT_EQ (::chmod (planted.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ (privateTempFolder (places), planted);
    EXPECT_EQ (mode (planted), 0700);

    // Pre-created by another account: only root can stage that.
    if (::geteuid() == 0)
    {
        // Hands the folder to an account other than the test's own, which only root can do, so the
        // check runs only under root.
        ASSERT_EQ (::chown (planted.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_EQ (privateTempFolder (places), juce::File());
    }
}

} // namespace
} // namespace bexil::test

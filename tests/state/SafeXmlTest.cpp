/*
 * Tests the XML helpers declared in state/SafeXml.h. These are the depth-bounded parsers for
 * host-state text and raw UTF-8 bytes, the file-text parser with its entity, DTD and nesting
 * guards, the file reader that refuses non-regular or oversized files and decodes several text
 * encodings, and the writer that goes through a hidden temporary sibling. The fixture gives each
 * file-based test a fresh temporary folder, made in SetUp and removed in TearDown. Its helpers
 * write bytes or UTF-8 text into that folder and list the files it holds. Table-driven tests pair
 * each input with the expected accept or refuse outcome and stream the failing input.
 */
#include "state/SafeXml.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace bexil::test
{
namespace
{

// Fixture for tests that touch the filesystem; a failure to create the folder in SetUp stops the
// test, so the helpers can assume the folder exists.
class SafeXml : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }
    // Deletes the whole folder with every file, pipe and subfolder the test made, so no test sees
    // another's files.
    void TearDown() override { folder.deleteRecursively(); }

    // Writes raw bytes, so tests can put byte-order marks, UTF-16 or invalid UTF-8 on disk; a
    // failed write is recorded, but the file is still returned.
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        // Stores the text as its UTF-8 bytes, with no terminator and no byte-order mark.
        return write (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // Lists only plain files directly inside the folder, not subfolders; used to show that writes
    // leave no stray temporaries.
    juce::Array<juce::File> filesInFolder() const { return folder.findChildFiles (juce::File::findFiles, false, "*"); }

    // Only a unique path under the temp folder; SetUp turns it into a directory.
    const juce::File folder{juce::File::createTempFile ("bexil-xml")};
};

// Builds depth levels of nested A elements: nested (2) gives <A><A></A></A>, and inside the K root
// that reaches depth + 1 levels.
juce::String nested (int depth)
{
    return juce::String::repeatedString ("<A>", depth) + juce::String::repeatedString ("</A>", depth);
}

// Each case gives the deepest nesting allowed. The text must be accepted exactly when it stays
// within that depth and is markup JUCE reads one way, e.g. <a><b><c></c></b></a> has three levels,
// so a limit of 2 refuses it.
TEST (UntrustedXml, AcceptsOnlyWhatJuceParsesTheSameWay)
{
    struct Case
    {
        std::string text;
        int maxDepth;
        bool accepted;
    };
    const Case cases[] = {
        { "<BEXIL/>", 1, true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BEXIL version=\"2\">"
          "<PARAMS><PARAM id=\"a\" value=\"1\"/></PARAMS></BEXIL>",
          2, true },
        { "<a><b x=\"1\"/></a>", 1, true },  // an empty element adds no depth
        { "<a><b><c></c></b></a>", 3, true },
        { "<a><b><c></c></b></a>", 2, false },
        { "<a><b/><b/><b></b><b></b></a>", 2, true },
        { "<!-- <a><a><a> --><a x='<a><a>' y=\"&lt;&#60;&#x3c;&amp;\">&gt;<![CDATA[<a><a><a>]]><?pi <a><a>?></a>", 1,
          true },
        { "<a   x = \"1\"\t y='2' ></a >", 1, true },
        { "<a></b>", 1, true },                          // the parser does not match close tags by name
        { "<a></a> trailing <b><b><b>", 1, true },       // nothing after the root element is read
        { "<a>", 5, false },                             // never closed
        { "<a x=1></a>", 5, false },                     // unquoted value
        { "<a x></a>", 5, false },
        { "<a \"x\"></a>", 5, false },                   // a quote the parser would not take as a value
        { "<a x=\"1></a>", 5, false },                   // unterminated quote
        { "<a/ ></a>", 5, false },
        { "< a></a>", 5, false },
        { "<a>&amp</a>", 5, false },                     // entity without its own ";"
        { "<a>& x;</a>", 5, false },
        { "<a>&#;</a>", 5, false },
        { "<a>&#123456789;</a>", 5, false },
        { "<a x=\"&q\"></a>;", 5, false },
        { "<!DOCTYPE a><a></a>", 5, false },
        { "<a><!ELEMENT x></a>", 5, false },
        { "<![CDATA[x]]><a></a>", 5, false },            // CDATA only inside an element
        { "<a><!-- unterminated </a>", 5, false },
        { "<a \xc3\xa9=\"1\"></a>", 5, false },          // names outside ASCII are not followed
        { "</a>", 5, false },
        { "", 5, false },
    };
    for (const auto& c : cases)
    {
        // Built from an explicit byte count, so the empty case and any raw bytes arrive as given.
        const auto text = juce::String::fromUTF8 (c.text.data(), (int) c.text.size());
        // Only acceptance is checked here, not the tree produced.
        EXPECT_EQ (parseUntrustedXml (text, c.maxDepth, DocumentType::refuse) != nullptr, c.accepted) << c.text;
    }
}

TEST (UntrustedXml, BytesReadAsTheStringMadeOfThem)
{
    // Host states are read straight from their bytes: that must give what parsing the String made of them gives,
    // stray bytes replaced and nothing read past a zero byte, also where a bad byte ends a long ASCII run.
    std::vector<std::string> cases = {
        "<a x=\"1\"/>",
        std::string ("<a x=\"1\"/>\0<b", 13),
        std::string ("\0<a/>", 5),
        "",
        "<a x=\"\xff\xfe\"/>",
        "<a x=\"abcdefghijklmnop\xc3\"/>",
        "<a x=\"abcdefgh\xe2\x82\xac" "abcdefghij\xed\xa0\x80\"/>",
        "<a x=\"\xf4\x90\x80\x80 \xc0\xaf \xf0\x9f\xa5\x81\"/>",
        "<a x=\"&amp;\">text &lt; \xe9 <!-- c --><?pi x?></a>",
    };
    // Seed for mutation, holding an entity, a non-ASCII name and a long ASCII run, so random bytes
    // land in each kind of text.
    const std::string base = "<?xml version=\"1.0\"?><R v=\"2\"><P i=\"0\" name=\"\xc3\xa9 &amp; x\" "
                             "data=\"L16 S0 W50|0:0=1\"/><P i=\"1\" name=\"abcdefghijklmnopqrstuvwxyz\"/><C/></R>";
    // A fixed seed gives the same 400 mutated inputs on every run, so a failure can be reproduced.
    juce::Random random (11);
    for (int i = 0; i < 400; ++i)
    {
        auto mutated = base;
        // Overwrites one to three positions (the range end is exclusive) with either a byte from
        // 0x80 to 0xff or one of 0x00, 0x3c and 0x78; positions may repeat.
        for (int n = random.nextInt ({ 1, 4 }); --n >= 0;)
            mutated[(size_t) random.nextInt ((int) mutated.size())] =
                (char) (random.nextBool() ? random.nextInt ({ 0x80, 0x100 }) : random.nextInt (3) * 0x3c);
        cases.push_back (mutated);
    }

    for (const auto& c : cases)
    {
        // A depth limit of 4 sits above the two levels of the base document.
        const auto viaString = parseUntrustedXml (stringFromUtf8 (c.data(), c.size()), 4, DocumentType::refuse);
        const auto direct = parseUntrustedUtf8 (c.data(), c.size(), 4, DocumentType::refuse);
        // Both paths must agree on refusal, and ASSERT stops at the first disagreement, so the
        // dereference below never meets a null viaString.
        ASSERT_EQ (direct != nullptr, viaString != nullptr) << c;
        if (direct != nullptr)
        {
            // Comparing the serialised trees checks names, attributes and text together.
            EXPECT_EQ (direct->toString(), viaString->toString()) << c;
        }
    }
}

TEST (UntrustedXml, FilesGetTheGuardsTheHostStateHas)
{
    // Within the 1 MB a kit or beat file may have, each of these would hold JUCE's parser for minutes, or let a
    // stray byte become markup.
    std::string manyNames = "<K>";
    // Two thousand distinct element names, each tiny, stay far below the file size limit yet must
    // be refused.
    for (int i = 0; i < 2000; ++i)
        manyNames += "<t" + std::to_string (i) + "/>";
    manyNames += "</K>";
    // 20000 references of five bytes each make an attribute of about 100000 bytes.
    std::string references = "<K name=\"" + juce::String::repeatedString ("&amp;", 20000).toStdString() + "\"/>";

    for (const auto* text : { &manyNames, &references })
        EXPECT_EQ (parseXmlText (juce::String::fromUTF8 (text->data(), (int) text->size())), nullptr)
            << text->substr (0, 40);

    // 0xbc decodes in JUCE as '<': here it stays text.
    const std::string strayByte = "<K name=\"a\xbc/K>\"/>";
    // The stray byte becomes U+FFFD, written in the expected value as its UTF-8 bytes EF BF BD, so
    // no '<' appears in the attribute.
    const auto xml = parseXmlText (juce::String::fromUTF8 (strayByte.data(), (int) strayByte.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), juce::String::fromUTF8 ("a\xef\xbf\xbd/K>"));
}

TEST_F (SafeXml, AcceptsWellFormedDocumentsAndRefusesWhatJuceWouldMisread)
{
    // A readable file whose contents must never appear in a parsed tree; the DTD and entity cases
    // point at it.
    const auto secret = write ("secret.txt", juce::String ("TOP SECRET"));
    const auto secretPath = secret.getFullPathName();

    struct Case
    {
        const char* what;
        juce::String text;
        const char* name; // the root's "name" once parsed; nullptr when the document is refused
    };
    // Accepted cases come first, then refused ones; with the K root, nesting at the limit has
    // exactly maxXmlDepth levels, and one more is refused.
    const Case cases[] = {
        {"plain", "<K name=\"Kit\"/>", "Kit"},
        {"declaration, comments and instructions around the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c --><?pi x?>\n<K name='Kit'><!-- c --></K>", "Kit"},
        {"predefined entities in any case and character references", "<K name=\"&lt;&#65;&#x42;&AMP;&quot;\"/>",
         "<AB&\""},
        {"children, text and CDATA", "<K name=\"Kit\"><P i=\"0\">a &gt; b<![CDATA[<x>]]></P><P/></K>", "Kit"},
        {"instructions followed by text inside an element (JUCE alone loops forever)",
         "<K name=\"Kit\"><P/><?pi x?>text <?pi?>more</K>", "Kit"},
        {"content after the root is never read", "<K name=\"Kit\"/><<<&bogus;", "Kit"},
        {"a DTD naming a device is dropped unread", "<!DOCTYPE K SYSTEM \"/dev/zero\"><K name=\"Kit\"/>", "Kit"},
        {"a DTD naming a local file is dropped unread", "<!DOCTYPE K SYSTEM \"" + secretPath + "\"><K name=\"&amp;\"/>",
         "&"},
        {"nesting at the limit", "<K name=\"Kit\">" + nested (maxXmlDepth - 1) + "</K>", "Kit"},

        {"entity read from a local file", "<!DOCTYPE K [<!ENTITY s SYSTEM \"" + secretPath + "\">]><K name=\"&s;\"/>",
         nullptr},
        {"entity declared inline", "<!DOCTYPE K [<!ENTITY e \"hello\">]><K name=\"&e;\"/>", nullptr},
        {"self-referencing entity", "<!DOCTYPE K [<!ENTITY a \"&a;&a;\">]><K name=\"&a;\"/>", nullptr},
        {"undeclared entity", "<K name=\"&nbsp;\"/>", nullptr},
        {"entity text that JUCE would parse as elements", "<K name=\"Kit\">&<P i='0'/><P i='1'/>;</K>", nullptr},
        {"character reference to NUL", "<K name=\"&#0;\"/>", nullptr},
        {"character reference beyond Unicode", "<K name=\"&#x110000;\"/>", nullptr},
        {"character reference to a surrogate", "<K name=\"&#xD800;\"/>", nullptr},
        {"character reference without digits", "<K name=\"&#;\"/>", nullptr},
        {"nesting one past the limit", "<K name=\"Kit\">" + nested (maxXmlDepth) + "</K>", nullptr},
        {"nesting far past the limit", "<K>" + nested (200000) + "</K>", nullptr},
        {"element name outside ASCII, which JUCE splits or not by locale",
         juce::String (juce::CharPointer_UTF8 ("<K name=\"Kit\"><P\xc3\x81" "D i=\"0\" a=\"<?\"/>x<!-- ?> --></K>")),
         nullptr},
        {"unterminated element", "<K name=\"Kit\"><P>", nullptr},
        {"unterminated attribute", "<K name=\"Kit/>", nullptr},
        {"attribute without quotes", "<K name=Kit/>", nullptr},
        {"unterminated comment", "<!-- <K name=\"Kit\"/>", nullptr},
        {"unterminated DTD", "<!DOCTYPE K [ <K name=\"Kit\"/>", nullptr},
        {"no root", "<?xml version=\"1.0\"?>", nullptr},
        {"empty", "", nullptr},
        {"not XML", "name=Kit", nullptr},
    };

    for (const auto& c : cases)
    {
        const auto xml = parseXmlText (c.text);
        if (c.name == nullptr)
        {
            EXPECT_EQ (xml, nullptr) << c.what;
        }
        else
        {
            // An accepted document that comes back null fails the test and skips the dereference
            // below.
            if (xml == nullptr)
            {
                ADD_FAILURE() << c.what;
                continue;
            }
            EXPECT_EQ (xml->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 (c.name))) << c.what;
            // Checks that no DTD case pulled the file's text into the tree under any attribute,
            // child or text.
            EXPECT_FALSE (xml->toString().contains ("SECRET")) << c.what;
        }
    }
}

TEST_F (SafeXml, ReadsOnlyRegularFilesOfBoundedSize)
{
    const juce::String root = "<K name=\"Kit\"/>";
    // Pads the root with spaces to an exact byte total, e.g. maxXmlFileBytes against one byte
    // more, so the size limit is tested at its boundary.
    const auto padding = [&] (juce::int64 total)
    { return root + juce::String::repeatedString (" ", (int) total - (int) root.getNumBytesAsUTF8()); };

    const auto fits = write ("fits.xml", padding (maxXmlFileBytes));
    const auto tooLarge = write ("large.xml", padding (maxXmlFileBytes + 1));
    const auto fifo = folder.getChildFile ("fifo.xml");
    // A named pipe; opening it for reading blocks while it has no writer, so the reader has to
    // reject it by its type.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto subFolder = folder.getChildFile ("folder.xml");
    ASSERT_TRUE (subFolder.createDirectory().wasOk());

    // A file of exactly the limit is read, so the bound is inclusive.
    EXPECT_NE (readXmlFile (fits), nullptr);

    // A pipe or device would block the reader or never end; none of them is opened.
    for (const auto& file : {tooLarge, fifo, subFolder, juce::File ("/dev/zero"), juce::File ("/dev/urandom"),
                             folder.getChildFile ("missing.xml"), juce::File()})
        EXPECT_EQ (readXmlFile (file), nullptr) << file.getFullPathName();

    // isRegularFile is checked directly as well: a pipe, a folder and a device all count as not
    // regular.
    EXPECT_TRUE (isRegularFile (fits));
    EXPECT_FALSE (isRegularFile (fifo));
    EXPECT_FALSE (isRegularFile (subFolder));
    EXPECT_FALSE (isRegularFile (juce::File ("/dev/null")));
}

TEST_F (SafeXml, DecodesTheUsualTextEncodings)
{
    // The name holds a two-byte and a three-byte UTF-8 sequence, so each encoding has to carry
    // characters outside ASCII.
    const juce::String utf8Name = juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x99\xab");

    juce::MemoryBlock utf16;
    {
        juce::MemoryOutputStream out (utf16, false);
        // FF FE is the little-endian UTF-16 byte-order mark; writeShort also writes little-endian,
        // so the units match it.
        out.writeByte ((char) 0xff);
        out.writeByte ((char) 0xfe);
        // One 16-bit unit per character; this holds because every code point here lies in the
        // Basic Multilingual Plane.
        for (const auto c : juce::String ("<K name=\"") + utf8Name + "\"/>")
            out.writeShort ((short) c);
    }

    // Text that is not valid UTF-8 is read as the Windows code page, as JUCE reads such files.
    const juce::MemoryBlock latin1 ("<K name=\"Caf\xe9\"/>", 17);

    const juce::String utf8Document = "<K name=\"" + utf8Name + "\"/>";
    // EF BB BF is the UTF-8 byte-order mark; the name must come out without it.
    juce::MemoryBlock withByteOrderMark ("\xef\xbb\xbf", 3);
    withByteOrderMark.append (utf8Document.toRawUTF8(), utf8Document.getNumBytesAsUTF8());

    // Reports a refusal as a marker string, so a single EXPECT_EQ catches both a null result and a
    // wrong name.
    const auto nameIn = [] (const juce::File& file)
    {
        const auto xml = readXmlFile (file);
        return xml != nullptr ? xml->getStringAttribute ("name") : juce::String ("(refused)");
    };

    EXPECT_EQ (nameIn (write ("utf8.xml", utf8Document)), utf8Name);
    EXPECT_EQ (nameIn (write ("bom.xml", withByteOrderMark)), utf8Name);
    EXPECT_EQ (nameIn (write ("utf16.xml", utf16)), utf8Name);
    EXPECT_EQ (nameIn (write ("latin1.xml", latin1)), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));

    // Nothing but a byte-order mark: JUCE's decoder would read past the end of such a buffer.
    EXPECT_EQ (nameIn (write ("bom-only.xml", juce::MemoryBlock ("\xef\xbb\xbf", 3))), "(refused)");
    // A buffer holding only a mark, UTF-8 or UTF-16, decodes to empty text.
    EXPECT_EQ (textFromFileBytes ("\xef\xbb\xbf", 3), "");
    EXPECT_EQ (textFromFileBytes ("\xff\xfe", 2), "");
}

TEST_F (SafeXml, WritesThroughAHiddenTemporaryFileThatReplacesTheTarget)
{
    juce::XmlElement xml ("K");
    xml.setAttribute ("name", "first");
    const auto target = folder.getChildFile ("Kit.bexilkit");

    ASSERT_TRUE (writeXmlFile (xml, target));
    // Byte for byte what JUCE writes with its default text format.
    EXPECT_EQ (target.loadFileAsString(), xml.toString());
    // JUCE's default output starts with this declaration followed by CRLF.
    EXPECT_TRUE (target.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    xml.setAttribute ("name", "second");
    ASSERT_TRUE (writeXmlFile (xml, target));
    EXPECT_EQ (readXmlFile (target)->getStringAttribute ("name"), "second");
    // After two saves only the target is listed, so no temporary from either save is left in the
    // folder.
    EXPECT_EQ (filesInFolder(), juce::Array<juce::File>{target});

    // What a save cut short would leave behind is hidden and never lists as a file of the target's kind.
    const auto temporary = temporarySiblingFor (target);
    EXPECT_EQ (temporary.getParentDirectory(), folder);
    EXPECT_TRUE (temporary.getFileName().startsWithChar ('.'));
    // Leaves a partial file as an interrupted save would; a glob on the target's extension still
    // finds only the target.
    ASSERT_TRUE (temporary.replaceWithText ("partial"));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.bexilkit"), juce::Array<juce::File>{target});
}

TEST_F (SafeXml, FailedWritesLeaveNothingBehind)
{
    juce::XmlElement xml ("K");
    const auto inMissingFolder = folder.getChildFile ("missing").getChildFile ("Kit.bexilkit");
    const auto onAFolder = folder.getChildFile ("Taken.bexilkit");
    ASSERT_TRUE (onAFolder.createDirectory().wasOk());

    // Three failure kinds: the parent folder is missing, a directory is at the target path, and
    // the File is empty.
    EXPECT_FALSE (writeXmlFile (xml, inMissingFolder));
    EXPECT_FALSE (writeXmlFile (xml, onAFolder));
    EXPECT_FALSE (writeXmlFile (xml, juce::File()));

    // The directory standing in the target's place is kept.
    EXPECT_TRUE (onAFolder.isDirectory());
    // No temporary or partial file remains after any of the failed writes.
    EXPECT_TRUE (filesInFolder().isEmpty());
}

} // namespace
} // namespace bexil::test

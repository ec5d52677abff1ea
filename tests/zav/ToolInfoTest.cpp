// The tool name and copyright, the descriptions of the installations read from their
// version headers (made-up installations in a scratch directory, and the installed
// SystemC), and the host statistics.

#include "Framework/zav/HostStatistics.h"
#include "Framework/zav/InstallationVersions.h"
#include "Framework/zav/ToolName.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The test for empty text is needed because find_first_not_of() returns npos for it too. Signs,
// blanks and dots are rejected.
bool isDecimal(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(ToolName, NamesTheToolItsVersionPlatformAndBuild)
{
    // The platform comes before the build information. Empty information adds nothing, "default"
    // is replaced by the build date, and the other text appears as given, in parentheses after two
    // spaces.
    const struct
    {
        bool onLinux;
        std::string buildInfo;
        std::string name;
    } cases[] = {{false, "", "Kelvane\n\nTool 1.2.3"},
                 {true, "", "Kelvane\n\nTool 1.2.3 - Linux"},
                 {true, "nightly", "Kelvane\n\nTool 1.2.3 - Linux  (nightly)"},
                 {false, "default", "Kelvane\n\nTool 1.2.3  (" + GetBuildDate() + ")"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetToolName("Tool", "1.2.3", c.onLinux, c.buildInfo), c.name) << c.buildInfo;
    EXPECT_EQ(GetToolNameAndCopyright("Tool", "1.2.3", true, "x"),
              GetToolName("Tool", "1.2.3", true, "x") + "\n" + GetCopyright() + "\n\n");
}

TEST(ToolName, DescribesThisBuild)
{
    const std::string date = GetBuildDate();  // "Mmm dd yyyy"
    // Must hold before the calls below, as substr(7) throws on a text shorter than 7 characters.
    ASSERT_EQ(date.size(), 11u);
    // A real month starts at a multiple of 3: "Feb" is found at 3, while "anF" is found at 1 and
    // rejected. The comparison with npos is needed as well, since a 64-bit npos is itself
    // divisible by 3.
    const size_t month = std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(0, 3));
    EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << date;
    EXPECT_TRUE(isDecimal(date.substr(7)));
    EXPECT_EQ(GetCompileYear(), date.substr(7));
    EXPECT_NE(GetCopyright().find(GetCompileYear()), std::string::npos);

    const std::string version = GetReleaseVersion();
    const size_t first = version.find('.');
    // If there is no first dot, `first + 1` wraps to 0 and this search fails too, so the one
    // assertion below covers both dots.
    const size_t second = version.find('.', first + 1);
    ASSERT_NE(second, std::string::npos) << version;
    // For "1.2.3" the dots are at 1 and 3 and the parts are "1", "2" and "3". A third dot would
    // end up in the last part and fail there.
    EXPECT_TRUE(isDecimal(version.substr(0, first)) && isDecimal(version.substr(first + 1, second - first - 1)) &&
                isDecimal(version.substr(second + 1)))
        << version;
}

TEST(HostStatistics, MeasuresThePeakMemoryAndCountsNoInstructions)
{
    zav::initHostInstCount();
    // The limit of 1 MiB also checks the unit: a peak of 8 MiB reported in KiB would be 8192 and
    // fail.
    EXPECT_GT(zav::getPeakMemoryUsage(), 1024u * 1024u);
    // The count stays 0 even after the initialisation above.
    EXPECT_EQ(zav::getTotalHostInstCount(), 0u);
    EXPECT_EQ(zav::getTotalHostInstCountAndEndCounting(), 0u);
}

// A scratch directory for made-up installations, and the variables naming them.
class Installations : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() replaces the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/halvane-installations-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Variables inherited from the environment would otherwise lead the tests to a real
        // installation.
        for (const char* name : Variables)
            unsetenv(name);
    }
    void TearDown() override
    {
        fs::remove_all(root);
        // The environment belongs to the whole process, so a variable left set would reach later
        // tests and name a deleted directory.
        for (const char* name : Variables)
            unsetenv(name);
    }

    // Writes `text` to `relative` below a new installation `name`; returns its directory.
    std::string install(const std::string& name, const std::string& relative, const std::string& text)
    {
        const fs::path file = fs::path(root) / name / relative;
        // Opening a file for writing does not create its directories.
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a test reads it.
        std::ofstream(file) << text;
        return (fs::path(root) / name).string();
    }
    std::string directory(const std::string& name)
    {
        fs::create_directories(fs::path(root) / name);
        return (fs::path(root) / name).string();
    }

    static constexpr const char* Variables[] = {"SYSTEMC_HOME", "TLM_HOME", "PVLIB_HOME"};
    std::string root;
    // The -1 shows whether a call has stored a version: it stays when nothing was written.
    int major = -1;
    int minor = -1;
};

TEST_F(Installations, ExistsForFilesAndDirectoriesOnly)
{
    const std::string home = install("file", "a.txt", "x");
    EXPECT_TRUE(exists(home.c_str()));
    EXPECT_TRUE(exists((home + "/a.txt").c_str()));
    EXPECT_FALSE(exists((home + "/b.txt").c_str()));
    // A null path, such as getenv() returns for an unset variable, counts as not existing.
    EXPECT_FALSE(exists(nullptr));
}

TEST_F(Installations, AnUnsetMissingOrEmptyInstallationIsDescribedAsSuch)
{
    const std::string missing = root + "/missing";
    const std::string empty = directory("empty");
    // The two functions word the same failures differently, so each case brings its own texts. For
    // an empty directory, one names the header it missed and the other leaves the version blank.
    const struct
    {
        const char* variable;
        std::string (*describe)(int*, int*);
        std::string missingText;
        std::string emptyText;
    } cases[] = {{"SYSTEMC_HOME", GetSystemCVersion, " <directory does not exist>",
                  " (Version = <file " + empty + "/include/sysc/kernel/sc_ver.h not found>)"},
                 {"PVLIB_HOME", GetPVLibVersion, " (directory does not exist)", " (Version = )"}};
    for (const auto& c : cases) {
        const std::string start = std::string("$") + c.variable + " = ";
        unsetenv(c.variable);
        EXPECT_EQ(c.describe(&major, &minor), start + "<not set>");
        setenv(c.variable, missing.c_str(), 1);
        EXPECT_EQ(c.describe(&major, &minor), start + missing + c.missingText);
        // The last argument makes setenv() overwrite, which is needed here because the variable
        // still holds the missing directory.
        setenv(c.variable, empty.c_str(), 1);
        EXPECT_EQ(c.describe(&major, &minor), start + empty + c.emptyText);
        // The numbers are not reset between cases, so a value stored by any of the calls so far
        // would show up here.
        EXPECT_EQ(major, -1);
        EXPECT_EQ(minor, -1);
    }
}

TEST_F(Installations, SystemCVersionFromTheVersionHeader)
{
    const char* const Header = "include/sysc/kernel/sc_ver.h";

    // The minor version is left out. The description names the missing macro, and the major
    // version, though present, is not stored either.
    const std::string partial = install("partial", Header, "#define SC_VERSION_MAJOR 2\n#define SC_VERSION_PATCH 1\n");
    setenv("SYSTEMC_HOME", partial.c_str(), 1);
    EXPECT_EQ(GetSystemCVersion(&major, &minor), "$SYSTEMC_HOME = " + partial + " (Version = <SC_VERSION_MINOR not found in " +
                                                     partial + "/" + Header + ">)");
    EXPECT_EQ(major, -1);
    EXPECT_EQ(minor, -1);

    // With none of the SC_VERSION macros present, the value of the standard's macro is described
    // as 2.3.0. The null pointer shows that a caller may leave out the minor version.
    const std::string standardOnly = install("standard", Header, "#define IEEE_1666_SYSTEMC 201101L\n");
    setenv("SYSTEMC_HOME", standardOnly.c_str(), 1);
    EXPECT_EQ(GetSystemCVersion(&major, nullptr), "$SYSTEMC_HOME = " + standardOnly + " (Version = 2.3.0)");
    EXPECT_EQ(major, 2);

    // The padding must be skipped, the quotes removed and numbers of several digits read whole.
    // The last line defines a name that begins like the others and must not be taken for one of
    // them.
    const std::string full = install("full", Header,
                                     "#define SC_VERSION_ORIGINATOR \"Some_Maker\"\n"
                                     "#define SC_VERSION_MAJOR      3\n"
                                     "#define SC_VERSION_MINOR      14\n"
                                     "#define SC_VERSION_PATCH      15\n"
                                     "#define SC_VERSION SC_VERSION_MAJOR.SC_VERSION_MINOR\n");
    setenv("SYSTEMC_HOME", full.c_str(), 1);
    EXPECT_EQ(GetSystemCVersion(&major, &minor), "$SYSTEMC_HOME = " + full + " (Version = 3.14.15 <Some_Maker>)");
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 14);
}

TEST_F(Installations, TheInstalledSystemCAndTLMAreRecognised)
{
    // Needs a SystemC with its headers installed under /usr; the test fails without it.
    setenv("SYSTEMC_HOME", "/usr", 1);
    const std::string systemc = GetSystemCVersion(&major, &minor);
    // rfind() with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(systemc.rfind("$SYSTEMC_HOME = /usr (Version = ", 0), 0u) << systemc;
    EXPECT_NE(systemc.find(" <Accellera>)"), std::string::npos) << systemc;
    EXPECT_EQ(major, 2);

    // Without the reset, the 2 stored by the SystemC call would satisfy the check below.
    major = -1;
    // TLM_HOME is unset here, so the directory comes from SYSTEMC_HOME, although the text is still
    // labelled $TLM_HOME.
    const std::string tlm = GetTLMVersion(&major, nullptr);
    EXPECT_EQ(tlm.rfind("$TLM_HOME = /usr (Version = 2.", 0), 0u) << tlm;
    EXPECT_EQ(major, 2);
}

TEST_F(Installations, TLMVersionFromTheFirstHeaderThatNamesTheMajorVersion)
{
    EXPECT_EQ(GetTLMVersion(&major, &minor), "$TLM_HOME = <TLM_HOME not set;SYSTEMC_HOME not set>");

    const std::string missing = root + "/missing";
    const std::string noMajor = install("nomajor", "include/tlm/tlm_h/tlm_version.h",
                                        "#define TLM_VERSION_MAJOR 2\n"  // no comment: not a value
                                        "#define TLM_VERSION_MINOR 0 // minor\n");
    setenv("TLM_HOME", missing.c_str(), 1);
    setenv("SYSTEMC_HOME", noMajor.c_str(), 1);
    // The text follows the search: TLM_HOME is given up as a whole, then the two headers below
    // SYSTEMC_HOME are tried in turn. Each step that fails adds its reason, separated by a
    // semicolon.
    EXPECT_EQ(GetTLMVersion(&major, &minor),
              "$TLM_HOME = <$TLM_HOME=" + missing + " does not exist;TLM_VERSION_MAJOR not found in " + noMajor +
                  "/include/tlm/tlm_h/tlm_version.h;file " + noMajor +
                  "/include/tlm_core/tlm_2/tlm_version.h not found>");
    EXPECT_EQ(major, -1);

    // The first line mentions the macro without defining it and must be passed over. Spaces or a
    // tab may separate the value, and a bare // is enough of a comment.
    const std::string tlm = install("tlm", "include/tlm_core/tlm_2/tlm_version.h",
                                    "   preprocessor: TLM_VERSION_MAJOR  numeric\n"
                                    "#define TLM_VERSION_MAJOR      4   // major\n"
                                    "#define TLM_VERSION_MINOR\t1 // minor\n"
                                    "#define TLM_VERSION_PATCH 7 //\n");
    // SYSTEMC_HOME still names the installation without a usable major version, so this also shows
    // that TLM_HOME is searched first.
    setenv("TLM_HOME", tlm.c_str(), 1);
    EXPECT_EQ(GetTLMVersion(&major, &minor), "$TLM_HOME = " + tlm + " (Version = 4.1.7)");
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 1);
}

TEST_F(Installations, PVLibVersionFromItsQuotedMacros)
{
    const char* const Header = "include/pv/PVVersion.h";
    // The text joins the whole version string "1.8" with the build number "42", while the stored
    // numbers come from the separate macros.
    const std::string pv = install("pv", Header,
                                   "#define FABRION_PVMODELLIB_VER_STR \"1.8\"\n"
                                   "#define FABRION_PVMODELLIB_MAJOR_STR \"1\"\n"
                                   "#define FABRION_PVMODELLIB_MINOR_STR 8\n"  // unquoted: skipped
                                   "#define FABRION_PVMODELLIB_BUILD_STR \"42\"\n");
    setenv("PVLIB_HOME", pv.c_str(), 1);
    EXPECT_EQ(GetPVLibVersion(&major, &minor), "$PVLIB_HOME = " + pv + " (Version = 1.8.42)");
    EXPECT_EQ(major, 1);
    // The unquoted minor macro leaves this at -1, even though the text shows the 8 from the
    // version string.
    EXPECT_EQ(minor, -1);
}

}  // namespace

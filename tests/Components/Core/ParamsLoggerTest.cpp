// The parameter log: how values are recorded, its switch, the text it writes and where
// the text goes; and the process's log filled by building a component tree through its
// factories.

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/GlobalData.h"
#include "Framework/Components/Core/ParamsLogger.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Frames each component's heading on both sides in the expected text, so block() below uses it
// twice.
const std::string Rule = "#******************************************************\n";

// Builds the expected text for one component: its name between two rules, then its lines. Each
// entry in `lines` must bring its own newline. Blocks follow one another without a separator, so
// expected dumps are made by plain concatenation in component name order.
std::string block(const std::string& component, const std::string& lines)
{
    return Rule + "# " + component + "\n" + Rule + lines;
}

std::string dumped(const fab::ParamsLogger& logger)
{
    std::ostringstream out;
    logger.dump(out);
    return out.str();
}

// A file that cannot be opened reads as empty text here, so a test that needs to prove absence has
// to ask access() instead.
std::string contentOf(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Starts each test with logging on, no output file named and a new directory. Environment
// variables belong to the whole process, so both are cleared again afterwards to keep one case
// from steering the next.
class ParamsLog : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("PLINTOR_LOGPARAMS", "1", 1);
        unsetenv("PLINTOR_LOGPARAMS_FILE");
        // mkdtemp writes the chosen name over the X characters, which is why this is a local array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/halvane-paramslog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        file = directory + "/params.log";
    }
    void TearDown() override
    {
        // The file has to go first, because rmdir removes only an empty directory. In tests that
        // never create the file, unlink merely fails and the result is ignored.
        unlink(file.c_str());
        rmdir(directory.c_str());
        unsetenv("PLINTOR_LOGPARAMS");
        unsetenv("PLINTOR_LOGPARAMS_FILE");
    }

    std::string directory;
    std::string file;
};

// Values given to one name are joined in call order, equal ones included, so "5" twice prints "5
// -> 5". Empty values leave no trace whichever side they come on. Components and names come out
// sorted, with top.a ahead of top.b though it was logged later, and an empty set produces no
// block.
TEST_F(ParamsLog, RecordsEveryValueGivenToAName)
{
    fab::ParamsLogger logger;
    for (const char* value : {"1", "2", "3"})
        logger.log("top.b", "count", value);
    logger.log("top.b", "same", "5");
    logger.log("top.b", "same", "5");
    logger.log("top.b", "lateValue", "");
    logger.log("top.b", "lateValue", "x");
    logger.log("top.b", "lostValue", "x");
    logger.log("top.b", "lostValue", "");
    fab::Params params;
    params.set("size", "4096");
    params.set("mode", "fast");
    logger.log("top.a", params);
    logger.log("top.empty", fab::Params());
    EXPECT_EQ(dumped(logger), block("top.a", "mode: fast\nsize: 4096\n") +
                                  block("top.b", "count: 1 -> 2 -> 3\nlateValue: x\nlostValue: x\nsame: 5 -> 5\n"));
}

TEST_F(ParamsLog, SecretParametersKeepTheirValuesOutOfTheLog)
{
    fab::ParamsLogger logger;
    fab::Params params;
    params.set("vault.KEY", "0123456789abcdef");
    params.set("KEY", "fedcba9876543210");
    params.set("size", "16");
    // The hidden names are matched whole: listing "vault.KEY" masks that entry but leaves the
    // plain "KEY" readable. The name itself is still printed, so a reader can see that the
    // parameter was given.
    logger.log("top.b", params, {"vault.KEY"});
    EXPECT_EQ(dumped(logger), block("top.b", "KEY: fedcba9876543210\nsize: 16\nvault.KEY: [ hidden ]\n"));
}

TEST_F(ParamsLog, IsOnForAnyValueButEmptyAndZero)
{
    const struct
    {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"false", true}, {"no", true}, {"1", true}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PLINTOR_LOGPARAMS", c.value, 1);
        else
            unsetenv("PLINTOR_LOGPARAMS");
        // A new logger for each case keeps the record counts independent. With the switch on, the
        // two calls below give two records, "top" and "top.child"; with it off they give none.
        fab::ParamsLogger logger;
        EXPECT_EQ(logger.isEnable(), c.on);
        logger.log("top", "name", "value");
        fab::Params params;
        params.set("other", "1");
        logger.log("top.child", params);
        EXPECT_EQ(logger.records().size(), c.on ? 2u : 0u) << (c.value ? c.value : "unset");
        setenv("PLINTOR_LOGPARAMS", "1", 1);
        logger.log("top.late", "name", "value");  // the switch is read at every call
        EXPECT_EQ(logger.records().count("top.late"), 1u);
    }
}

TEST_F(ParamsLog, SwitchedOffTheDumpTouchesNoFile)
{
    fab::ParamsLogger logger;
    // Recorded while the switch is still on, so the empty output below comes from the dump
    // checking the switch and not from an empty log.
    logger.log("top", "name", "value");
    setenv("PLINTOR_LOGPARAMS", "0", 1);
    setenv("PLINTOR_LOGPARAMS_FILE", file.c_str(), 1);
    testing::internal::CaptureStdout();
    logger.dump();
    logger.dump(file);
    EXPECT_EQ(dumped(logger), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

TEST_F(ParamsLog, AFileThatCannotBeOpenedIsNamedWithItsCauseAndTheLogGoesToStandardOutput)
{
    fab::ParamsLogger logger;
    logger.log("top", "name", "value");
    // The parent directories do not exist, so opening fails with the cause quoted in the message
    // and nothing is created that TearDown would have to remove.
    const std::string unopenable = directory + "/no/such/dir/params.log";
    const std::string message = "ParamsLogger: Unable to open file '" + unopenable + "': No such file or directory";

    testing::internal::CaptureStdout();
    // With an explicit path the caller gets the message and nothing is printed. Only the path
    // taken from the environment, tried next, falls back to standard output.
    EXPECT_EQ(logger.dump(unopenable), message);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    setenv("PLINTOR_LOGPARAMS_FILE", unopenable.c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(logger.dump(), message + "; the log went to standard output");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), block("top", "name: value\n"));
}

TEST_F(ParamsLog, TheDumpGoesToTheNamedFileOrElseToStandardOutput)
{
    fab::ParamsLogger logger;
    logger.log("top", "name", "value");
    for (const char* setting : {"", "file"}) {
        // The loop text only selects the case. "file" is not a path; it stands for the fixture's
        // file, while an empty setting counts as no file named.
        const bool toFile = *setting != '\0';
        setenv("PLINTOR_LOGPARAMS_FILE", toFile ? file.c_str() : "", 1);
        // The temporary stream closes at the end of this statement, so the old content is on disk
        // before the dump. It must be replaced, not appended to, when the file is the target, and
        // left alone when it is not.
        std::ofstream(file) << "earlier content\n";
        testing::internal::CaptureStdout();
        EXPECT_EQ(logger.dump(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), toFile ? "" : block("top", "name: value\n"));
        EXPECT_EQ(contentOf(file), toFile ? block("top", "name: value\n") : "earlier content\n");
    }
}

const fab::TargetInfo AnyTarget;

class LeafFactory : public fab::PLComponentFactory
{
public:
    LeafFactory() : fab::PLComponentFactory(AnyTarget) {}
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params&) override
    {
        return new fab::Component(name, context);
    }
};

// Builds its children through their factories, each with its part of the parameters.
class Board : public fab::Component
{
public:
    Board(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
        : fab::Component(name, context)
    {
        // "led" has no parameters in the test below, which makes it the child with an empty set.
        for (const char* child : {"uart", "flash", "led"}) {
            fab::ComponentFactory* factory = new LeafFactory;
            // getParamsFor strips the child's prefix, so "uart.baud" of the board reaches the
            // child as "baud" and is logged under "board.uart".
            children.emplace_back(
                factory->instantiate_parameter_logging(name + "." + child, context, params.getParamsFor(child)));
            // Gives up the reference held since `new`; factories are released this way and not
            // with delete. The child already built stays in use.
            factory->dereference();
        }
    }
    // Owns the children, which are destroyed before the fab::Component part of the board.
    std::vector<std::unique_ptr<fab::ComponentBase>> children;
};

class BoardFactory : public fab::PLComponentFactory
{
public:
    BoardFactory() : fab::PLComponentFactory(AnyTarget) {}
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override
    {
        return new Board(name, context, params);
    }
};

TEST_F(ParamsLog, TheProcessLogHoldsTheParametersOfAComponentTree)
{
    fab::ParamsLogger* logger = fab::ParamsLogger::getInstance();
    EXPECT_EQ(logger, &zav::getGlobalData()->paramsLogger);
    EXPECT_EQ(zav::getGlobalData()->translatorOptLevel, 7);

    fab::Params params;
    params.set("clock", "100000000");
    params.set("uart.baud", "115200");
    params.set("uart.unbuffered", "true");
    params.set("flash.size", "0x4000000");
    fab::ComponentFactory* factory = new BoardFactory;
    // The switch set by the fixture must already be on here, since values are recorded while the
    // tree is being built. The output file can be named later because it is looked up at the dump.
    std::unique_ptr<fab::ComponentBase> board(factory->instantiate_parameter_logging("board", nullptr, params));
    factory->dereference();

    setenv("PLINTOR_LOGPARAMS_FILE", file.c_str(), 1);
    // The three expected blocks must be adjacent. "board.led" would sort between "board.flash" and
    // "board.uart", so the match also shows that a child without parameters leaves no block.
    logger->dump();
    // The process's log also holds what earlier cases of the process logged.
    EXPECT_NE(contentOf(file).find(block("board", "clock: 100000000\nflash.size: 0x4000000\nuart.baud: 115200\n"
                                                  "uart.unbuffered: true\n") +
                                   block("board.flash", "size: 0x4000000\n") +
                                   block("board.uart", "baud: 115200\nunbuffered: true\n")),
              std::string::npos)
        << contentOf(file);
}

}  // namespace

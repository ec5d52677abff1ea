// The trace plug-in manager on real plug-in libraries: copies of the test plug-in under
// the names a case needs, the debug-server test plug-in, and libraries that are none.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Base/Host/DynLib.h"
#include "Framework/Components/Core/GlobalData.h"
#include "Plugins/TracePluginManagerImpl.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "support/RecordingReports.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

using ParameterValues = std::vector<vadedi::VESKParameterValue_t>;

// Replaces every "@name" in `text` with the path of the plug-in copy `name`.so.
std::string withPaths(std::string text, const std::string& folder)
{
    // The search resumes behind the text just inserted, so an '@' in the folder's own path would
    // not be expanded again.
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        // A name runs over letters, digits and '/', and ends at the first other character. With
        // the folder /tmp/f, "@x/t:@y/t" becomes "/tmp/f/x/t.so:/tmp/f/y/t.so": the ':' ends the
        // first name and the end of the text the second, which is the npos case below.
        const std::size_t end =
            text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/", at + 1);
        const std::string name = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        const std::string path = folder + "/" + name + ".so";
        // One more character than the name is replaced, to take the '@' with it.
        text.replace(at, name.size() + 1, path);
        at += path.size();
    }
    return text;
}

// Gives each test a temporary folder of plug-in copies and a collector for reports. Separate files
// are needed because dlopen hands out the same library for the same file, and because an entry
// without a name of its own is named after its file. Tests go through load(), which leaves its
// answer in `loaded_`, and then read later reports with reportedSince().
class TracePluginManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process's shared record exists before any output is taken.
        zav::getGlobalData();
        // mkdtemp writes the final name into this array, so it must be a writable buffer and not a
        // pointer to a literal.
        char pattern[] = "/tmp/plugin-manager-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The three "t" copies lie in different directories but share a file name, which makes
        // their default instance names collide.
        for (const char* name : {"a", "b", "c", "x/t", "y/t", "z/t"})
            copyPlugin(name);
    }
    void TearDown() override
    {
        // The variables and the translator flag belong to the whole process, so they are put back
        // here; a later test would otherwise start with the lists or the flag of this one.
        unsetenv("KV_TRACE_PLUGINS");
        unsetenv("KV_PLUGINS");
        zav::getGlobalData()->useNewTranslator = false;
        // If mkdtemp failed, `folder_` is still empty and the command names no path.
        std::system(("rm -rf " + folder_).c_str());
    }

    void copyPlugin(const std::string& name)
    {
        const std::string target = folder_ + "/" + name + ".so";
        // The directory is created first because names such as "x/t" lie one level below the
        // folder.
        const std::string command = "mkdir -p $(dirname " + target + ") && cp " + buildPath("TEST_TRACE_PLUGIN") +
            " " + target;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // A manager that loaded the two lists ("@name" is a plug-in copy); `errors` gets what
    // it reported, as the console shows it; `loaded_` what LoadPlugins answered.
    std::unique_ptr<fab::TracePluginManagerImpl> load(const std::string& tracePlugins, const std::string& plugins,
                                                      std::string& errors,
                                                      quenta::r0main::QuentaInstance* quentaInstance = nullptr)
    {
        // Both variables are written for every load, even with an empty list, so a list from an
        // earlier load in the same test cannot remain in force. They are set before the manager
        // exists.
        setenv("KV_TRACE_PLUGINS", withPaths(tracePlugins, folder_).c_str(), 1);
        setenv("KV_PLUGINS", withPaths(plugins, folder_).c_str(), 1);
        std::unique_ptr<fab::TracePluginManagerImpl> manager(new fab::TracePluginManagerImpl);
        // Must come before LoadPlugins, which needs the instance to load a debug-server plug-in.
        // Left null, such an entry fails with the message that asks for setQuentaInstance().
        manager->setQuentaInstance(quentaInstance);
        // A test may load several times with the same collector, so the count taken here limits
        // `errors` to what this load reported.
        const size_t before = reports_.reports().size();
        loaded_ = manager->LoadPlugins();
        errors = reportedSince(before);
        return manager;
    }

    std::string path(const std::string& text) const { return withPaths(text, folder_); }

    // The reports made after the first `count`, a line each as the console shows them.
    std::string reportedSince(size_t count) const { return reports_.lines(count); }

    std::string folder_;
    bool loaded_ = false;
    // As a member it is in place before SetUp runs and outlasts the test body, so it also collects
    // what Instantiate reports after load() has returned.
    halvane_test::InstalledReports reports_;
};

// The instance names in the order of the parameter list, from "TRACE.<instance>.level".
std::vector<std::string> instancesOf(fab::TracePluginManager& manager)
{
    // Every instance of the test plug-in has one ".level" parameter, so picking those yields each
    // instance once. The 6 is the length of "TRACE.": for "TRACE.t0.level", 14 characters less 6
    // and less 6 leaves the 2 of "t0". The name must have an instance part, which is why the
    // translator test reads its names itself.
    std::vector<std::string> names;
    for (const vadedi::VESKParameterInfo_t& info : manager.GetParameterInfos()) {
        const std::string name = info.name;
        const std::string suffix = ".level";
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name.substr(6, name.size() - 6 - suffix.size()));
    }
    return names;
}

vadedi::VESKParameterValue_t defaultValueOf(const vadedi::VESKParameterInfo_t& info)
{
    // The id travels with the value, since it is what ties the value to its parameter. Fields
    // without a counterpart in the description stay zero.
    vadedi::VESKParameterValue_t value{};
    value.parameterID = info.id;
    value.dataType = info.dataType;
    value.intValue = info.defaultValue;
    vadedi::AssignString(value.stringValue, info.defaultString, sizeof value.stringValue);
    return value;
}

// The host's values: every parameter's default.
ParameterValues defaultsOf(fab::TracePluginManager& manager)
{
    // One value per parameter in list order, so a test can change the parameter with id 4 through
    // values[4].
    ParameterValues values;
    for (const vadedi::VESKParameterInfo_t& info : manager.GetParameterInfos())
        values.push_back(defaultValueOf(info));
    return values;
}

// What the instance's factory received, read through its run-time parameters.
ParameterValues valuesOf(ZIVO::v1::PluginInstance* instance)
{
    // Works for instances of the test plug-in, which offer what they were built with as revision 0
    // of the parameter interface. An instance without that interface gives an empty list.
    auto* parameters = static_cast<ZIVO::v0::ParameterInterface*>(
        instance->ObtainInterface(ZIVO::v0::ParameterInterface::IFNAME(), 0, nullptr));
    if (!parameters)
        return {};
    // Eight slots are more than the three parameters of the test plug-in; the count that comes
    // back trims the rest. It starts at 0, so a call that writes nothing also ends in an empty
    // list.
    ParameterValues values(8);
    uint32_t count = 0;
    parameters->GetParameterValues(static_cast<uint32_t>(values.size()), &count, values.data());
    values.resize(count);
    return values;
}

// The instances returned by Instantiate are released by the caller. The tests do so while the
// manager still exists, as the code of the instances lies in the libraries it loaded.
void release(const std::vector<ZIVO::v1::PluginInstance*>& instances)
{
    for (ZIVO::v1::PluginInstance* instance : instances)
        instance->Release();
}

TEST_F(TracePluginManagerTest, EntriesNameTheirInstancesInListOrder)
{
    struct Case
    {
        const char* tracePlugins;
        const char* plugins;
        std::vector<std::string> instances;
        const char* errors;
    };
    // Entries of the trace list come before those of the plug-in list, and both ';' and ':'
    // separate entries. The first holder of a name keeps it bare and later ones are numbered from
    // 0, so three files called t.so give t, t0 and t1. A name given with '=' takes part in the
    // same count, as the third case shows. In the fifth, the entry "b" fails to load but has used
    // up its name, so the next one is "b0".
    const Case cases[] = {
        {"@a", "@b;@c", {"a", "b", "c"}, ""},
        {"", "@x/t:@y/t;@z/t", {"t", "t0", "t1"}, ""},
        {"@x/t", "t=@y/t", {"t", "t0"}, ""},
        {"", "|k=@a", {"k"}, "Error: plug-in list: Mismatched '|' in env_vars[i] at 'k=@a'\n"},
        // The second group is not opened by a '|' of its own: "b" is the instance, and a
        // later "b" is numbered.
        {"", "|a=1|b=2|/p/lib.so;b=@a", {"b0"},
         "Error: plug-in loader: When loading plugin \"2|/p/lib.so\":\nError loading plugin: "},
        {"", "one=@a;|flag|two=@a", {"one", "two"}, ""},
    };
    for (const Case& c : cases) {
        std::string errors;
        auto manager = load(c.tracePlugins, c.plugins, errors);
        // Just a library that fails to load makes LoadPlugins answer false. The unmatched '|' is
        // reported too, but its entry is still loaded and the answer stays true.
        EXPECT_EQ(loaded_, std::string(c.errors).find("When loading") == std::string::npos) << c.plugins;
        EXPECT_EQ(instancesOf(*manager), c.instances) << c.plugins;
        // Compares the beginning alone, because the loader's own wording follows. An empty
        // expectation would match whatever was printed, so the check below covers that case.
        EXPECT_EQ(errors.substr(0, path(c.errors).size()), path(c.errors)) << c.plugins;
        if (!*c.errors) {
            EXPECT_EQ(errors, "") << c.plugins;
        }
    }
}

TEST_F(TracePluginManagerTest, EntriesThatLoadNothingSayWhyAndTheRestLoads)
{
    // readlink does not terminate its result. The zeroed buffer and the byte held back from the
    // size provide the end of the string.
    char executable[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
    // The directory of the running program, which is what "<<exec_path>>" must turn into. The
    // message quotes the entry as written in its first line and the resolved path in its second.
    const std::string executableDir = std::string(executable).substr(0, std::string(executable).rfind('/'));
    const std::string noEntry =
        "Plugin does not contain GetCAInterface or Quenta entry points.Is this really a valid plugin ?\n";
    struct Case
    {
        std::string entry;
        std::string errors;  // the beginning of what is printed
    };
    const Case cases[] = {
        {"/nonexistent/libfoo.so",
         "Error: plug-in loader: When loading plugin \"/nonexistent/libfoo.so\":\nError loading plugin: "
         "/nonexistent/libfoo.so: cannot open shared object file"},
        {"<<quiet>>/nonexistent/libfoo.so", ""},
        {"<<exec_path>>nothing.so",
         "Error: plug-in loader: When loading plugin \"<<exec_path>>nothing.so\":\nError loading plugin: " +
             executableDir + "/nothing.so: cannot open shared object file"},
        {"", "Error: plug-in loader: When loading plugin \"\":\nError loading plugin: "},
        {"libc.so.6", "Error: plug-in loader: When loading plugin \"libc.so.6\":\n" + noEntry},
        // A built-in outside the table: no such symbol, or one that is no entry function.
        {"<<internal><NoSuchPlugin_GetCAInterface>>",
         "Error: plug-in loader: When loading plugin \"<<internal><NoSuchPlugin_GetCAInterface>>\":\n" + noEntry},
        {"<<internal><dlopen>>", "Error: plug-in loader: When loading plugin \"<<internal><dlopen>>\":\n" + noEntry},
        {buildPath("TEST_QUENTA_PLUGIN"),
         "Error: plug-in loader: When loading plugin \"" + buildPath("TEST_QUENTA_PLUGIN") +
             "\":\nNo simlulation engine Quenta instance provided to TracePluginManager.\nForgot to call "
             "setQuentaInstance()?\n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        // Each entry is followed by a good one, so every case also shows that a failure does not
        // stop the rest of the list.
        auto manager = load("", c.entry + ";@a", errors);
        EXPECT_EQ(errors.substr(0, c.errors.size()), c.errors) << c.entry;
        // Only a quiet entry may fail unnoticed; the entry after it loads either way.
        EXPECT_EQ(loaded_, c.errors.empty()) << c.entry;
        // Loaded() is asked with the entry as written, prefix included. For the "<<quiet>>" entry
        // it answers true although the file does not exist, so a true answer does not prove that a
        // library was opened.
        EXPECT_EQ(manager->Loaded(c.entry), c.errors.empty()) << c.entry;
        EXPECT_TRUE(manager->Loaded(path("@a"))) << c.entry;
        if (c.errors.empty()) {
            EXPECT_EQ(errors, "") << c.entry;
        }
        EXPECT_EQ(instancesOf(*manager), std::vector<std::string>{"a"}) << c.entry;
    }
}

TEST_F(TracePluginManagerTest, ABuiltInOutsideTheTableIsAnEntryFunctionOfTheProcess)
{
    // RTLD_GLOBAL adds the plug-in's symbols to the scope that later lookups in the whole process
    // search, which lets the "<<internal>" entry find GetCAInterface by name.
    void* global = dlopen(buildPath("TEST_TRACE_PLUGIN").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(global, nullptr);
    std::string errors;
    auto manager = load("", "<<internal><GetCAInterface>>", errors);
    EXPECT_EQ(errors, "");
    // With no file name to go by, the instance is named after the symbol.
    EXPECT_EQ(instancesOf(*manager), std::vector<std::string>{"GetCAInterface"});
    // The manager goes first, because the entry function it uses lies in the library closed on the
    // next line.
    manager.reset();
    dlclose(global);
}

TEST_F(TracePluginManagerTest, ParametersAreNumberedInLoadOrderAndReachEachFactoryWithItsOwnIds)
{
    std::string errors;
    // One library serves both entries, so the ids must be kept apart per instance and not per
    // library.
    auto manager = load("", "first=@a;second=@a", errors);
    const std::vector<vadedi::VESKParameterInfo_t> infos = manager->GetParameterInfos();
    ASSERT_EQ(infos.size(), 6u);
    const char* names[] = {"TRACE.first.enable",  "TRACE.first.level",  "TRACE.first.label",
                           "TRACE.second.enable", "TRACE.second.level", "TRACE.second.label"};
    for (uint32_t id = 0; id < 6; ++id) {
        EXPECT_EQ(infos[id].id, id);
        EXPECT_STREQ(infos[id].name, names[id]);
    }
    EXPECT_EQ(infos[4].defaultValue, 3);

    ParameterValues values = defaultsOf(*manager);
    // Id 4 is "TRACE.second.level": three parameters of `first` take 0 to 2, and level is the
    // second of the next three. The change must show in the second instance and nowhere else.
    values[4].intValue = 9;
    const std::vector<ZIVO::v1::PluginInstance*> instances = manager->Instantiate(values);
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_STREQ(instances[0]->GetName(), "TRACE.first");
    EXPECT_STREQ(instances[1]->GetName(), "TRACE.second");
    // A revision-0 instance takes part wrapped, as revision 1.
    uint32_t revision = 0;
    // Asking for revision 1 returns the very object in the list, so the wrapper answers for the
    // instance inside it.
    EXPECT_EQ(instances[1]->ObtainInterface("PluginInstance0", 1, &revision), instances[1]);
    EXPECT_EQ(revision, 1u);
    const ParameterValues second = valuesOf(instances[1]);
    ASSERT_EQ(second.size(), 3u);
    // The manager's ids 3, 4 and 5 arrive at the second factory as 0, 1 and 2. A plug-in sees the
    // numbering it declared itself, however many entries were loaded before it.
    for (uint32_t id = 0; id < 3; ++id)
        EXPECT_EQ(second[id].parameterID, id);
    EXPECT_EQ(second[1].intValue, 9);
    EXPECT_EQ(valuesOf(instances[0])[1].intValue, 3);
    release(instances);
}

TEST_F(TracePluginManagerTest, ListParametersOverrideTheHostsValuesAndUnknownOnesAreReported)
{
    struct Case
    {
        const char* groups;
        int64_t enable;
        int64_t level;
        const char* label;
    };
    // A name without a value means 1. Numbers follow the C prefixes, so "0x2" is 2 and "010" is
    // octal 8, and a flag given as a number keeps it instead of shrinking to 1. Several parameters
    // stand in groups of their own, hence the double '|' in the last case. Whatever a case does
    // not name keeps its default of level 3 and label "none".
    const Case cases[] = {
        {"|enable|", 1, 3, "none"},
        {"|enable=False|", 0, 3, "none"},
        {"|enable=0x2|", 2, 3, "none"},
        {"|enable=true||level=010||label=mine|", 1, 8, "mine"},
    };
    std::string list;
    // Builds "|enable|i0=@a;|enable=False|i1=@a;" and so on. All four cases load in one list, so a
    // value that leaked from one instance into the next would be noticed.
    for (std::size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index)
        list += std::string(cases[index].groups) + "i" + std::to_string(index) + "=@a;";
    std::string errors;
    auto manager = load("", list + "|x=1|last=@a", errors);
    // The host passes plain defaults, so a value that differs from them below must come from the
    // list.
    ParameterValues values = defaultsOf(*manager);
    const size_t before = reports_.reports().size();
    const std::vector<ZIVO::v1::PluginInstance*> instances = manager->Instantiate(values);
    // The unknown name is reported when the instances are made, not when the list is loaded. It is
    // a warning: "last" is still instantiated and is the fifth instance.
    EXPECT_EQ(reportedSince(before), "Warning: plug-in list: Unknown parameter |x=1| for TRACE.last\n");
    ASSERT_EQ(instances.size(), 5u) << errors;
    for (std::size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        const ParameterValues given = valuesOf(instances[index]);
        ASSERT_EQ(given.size(), 3u);
        EXPECT_EQ(given[0].intValue, cases[index].enable) << cases[index].groups;
        EXPECT_EQ(given[1].intValue, cases[index].level) << cases[index].groups;
        EXPECT_STREQ(given[2].stringValue, cases[index].label) << cases[index].groups;
    }
    release(instances);
}

TEST_F(TracePluginManagerTest, InstancesFollowThePluginsAndARefusedOneIsLeftOut)
{
    std::string errors;
    // The test plug-in refuses to build an instance whose label is "refuse". That entry is the
    // second one of library a, so it is the one called "a0".
    auto manager = load("", "@a;@b;|label=refuse|@a", errors);
    ParameterValues values = defaultsOf(*manager);
    const size_t before = reports_.reports().size();
    const std::vector<ZIVO::v1::PluginInstance*> instances = manager->Instantiate(values);
    EXPECT_EQ(reportedSince(before),
              "Error: plug-in manager: Failed to instantiate plugin \"" + path("@a") + "\" instance \"a0\".\n");
    // The refused instance leaves no null behind, so the length of the result can be smaller than
    // the number of entries and positions need not match the list.
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_STREQ(instances[0]->GetName(), "TRACE.a");
    EXPECT_STREQ(instances[1]->GetName(), "TRACE.b");
    release(instances);

    manager = load("", "@a;@b;@a", errors);
    values = defaultsOf(*manager);
    const std::vector<ZIVO::v1::PluginInstance*> all = manager->Instantiate(values);
    // The same three entries without the refusal. Instances come grouped by library, in the order
    // in which the libraries first appear: the list reads a, b, a0, but the result is a, a0, b.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0]->GetName(), "TRACE.a");
    EXPECT_STREQ(all[1]->GetName(), "TRACE.a0");
    EXPECT_STREQ(all[2]->GetName(), "TRACE.b");
    release(all);
}

TEST_F(TracePluginManagerTest, TheAlternativeTranslatorIsLoadedOnlyWhenAskedFor)
{
    struct Case
    {
        const char* plugins;
        bool requestedBefore;
        std::vector<std::string> parameters;
        const char* errors;
    };
    // The second case has no entry for the translator, just the flag, so the manager looks for
    // "newt.so" itself and reports that it cannot be opened. In the third, two entries carry the
    // name but three parameters come out: one translator at most takes part, and without an
    // instance name two would clash.
    const Case cases[] = {
        {"", false, {}, ""},
        {"", true, {}, "Error: plug-in loader: When loading plugin \"newt.so\":\nError loading plugin: "},
        // A "newt" entry asks for it, and is named without its instance name.
        {"newt=@a;newt=@b", false, {"TRACE.enable", "TRACE.level", "TRACE.label"}, ""},
    };
    for (const Case& c : cases) {
        // Set anew for each case, since loading a "newt" entry switches it on and would otherwise
        // carry over.
        zav::getGlobalData()->useNewTranslator = c.requestedBefore;
        std::string errors;
        auto manager = load("", c.plugins, errors);
        // True in all three cases, also where nothing was asked for and where the library could
        // not be opened. To learn whether a translator is really there, look at the parameters or
        // the errors.
        EXPECT_TRUE(manager->WasNewTranslatorPluginLoaded()) << c.plugins;
        // `*c.plugins` is the first character of the list, so it counts as true for a list that
        // has entries. A "newt" entry has to raise the flag, and a flag already raised has to
        // stay, even when the load fails.
        EXPECT_EQ(zav::getGlobalData()->useNewTranslator, c.requestedBefore || *c.plugins) << c.plugins;
        std::vector<std::string> parameters;
        for (const vadedi::VESKParameterInfo_t& info : manager->GetParameterInfos())
            parameters.push_back(info.name);
        EXPECT_EQ(parameters, c.parameters) << c.plugins;
        EXPECT_EQ(errors.substr(0, std::strlen(c.errors)), c.errors) << c.plugins;
    }
}

TEST_F(TracePluginManagerTest, AHundredAndSecondEntryOfOneNameIsSkipped)
{
    // The bare "t" and the numbered t0 to t99 make 101 names. The loop adds 101 entries to the
    // first, 102 in total, so exactly the last one finds no name left.
    std::string list = "t=@a";
    for (int entry = 0; entry < 101; ++entry)
        list += ";t=<<quiet>>/nonexistent.so";
    std::string errors;
    auto manager = load("", list, errors);
    // The quiet entries load nothing but still use up a number each. The prefix silences a failed
    // load, not this error, which also makes LoadPlugins answer false.
    EXPECT_EQ(errors, "Error: plug-in list: too many plug-in instances named 't'\n");
    EXPECT_FALSE(loaded_);
    EXPECT_EQ(instancesOf(*manager), std::vector<std::string>{"t"});
}

// The debug server's side of a plug-in, as the global instance would answer it.
struct FakeQuentaServer : quenta::r0main::QuentaCppAdapter
{
    quenta::r0main::QuentaErrorCode plugin_load(uint64_t instId, const std::string& path,
                                                std::vector<quenta::r0main::InstanceInfo>& result) override
    {
        loads.push_back(std::to_string(instId) + " " + path);
        // Loading one library yields two instances, and the manager has to find out which of them
        // is the factory.
        result = {{5, "factory", {}}, {6, "helper", {}}};
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode instance_checkFunctionSupport(uint64_t instId,
                                                                  const std::vector<std::string>& functions,
                                                                  bool& result) override
    {
        // Instance 5 alone supports "plugin_instantiate", and the list of functions must hold
        // exactly that name. The helper is thereby ruled out by the answer to this question.
        result = instId == 5 && functions == std::vector<std::string>{"plugin_instantiate"};
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode plugin_getInstantiationParameterInfo(
        uint64_t instId, std::vector<quenta::r0main::ResourceInfo>& result) override
    {
        // Fails the test if the manager asks the helper for parameters.
        EXPECT_EQ(instId, 5u);
        result.resize(4);
        // The four entries cover the kinds to be converted: a number with a default and a maximum,
        // a one-bit value without a type name that can be set at the start alone, a string, and
        // one that carries no value.
        result[0].rscId = 7, result[0].name = "depth", result[0].description = "How deep", result[0].type = "numeric";
        result[0].bitWidth = 32, result[0].parameterInfo.defaultData = {4}, result[0].parameterInfo.max = {16};
        result[1].rscId = 8, result[1].name = "chatty", result[1].type = "", result[1].bitWidth = 1;
        result[1].parameterInfo.initOnly = true;
        result[2].rscId = 9, result[2].name = "out", result[2].type = "string";
        result[2].parameterInfo.defaultString = "x.txt";
        result[3].rscId = 10, result[3].name = "mark", result[3].type = "noValue";
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode plugin_instantiate(
        uint64_t instId, const std::string& instName,
        const std::vector<quenta::r0main::InstantiationParameterValue>& paramValues,
        quenta::r0main::PluginInstantiationResult& result) override
    {
        // Records the call as one line, such as "5 one depth=... out=x.txt", so that the receiver,
        // the name and the order of the values are compared in one go.
        std::string call = std::to_string(instId) + " " + instName;
        for (const quenta::r0main::InstantiationParameterValue& value : paramValues)
            call += " " + value.name + "=" + value.value.getAsString();
        instantiations.push_back(call);
        // A refusal travels in the result while the return code stays E_ok, so a caller has to
        // look at both. `refused` starts empty and then matches no named instance.
        result.success = instName != refused;
        return quenta::r0main::E_ok;
    }
    std::vector<std::string> loads, instantiations;
    std::string refused;
};

TEST_F(TracePluginManagerTest, ADebugServerPluginIsLoadedOnceAndInstantiatedPerInstanceWithItsOwnValues)
{
    // Declared ahead of the engine instance and the manager, so it is destroyed after both of
    // them.
    FakeQuentaServer server;
    quenta::r0main::QuentaInstance engineInstance(nullptr, "engine");
    engineInstance.setAdapter(&server);
    std::string errors;
    // Three entries name one library, and just the first overrides "depth". This separates what
    // must happen once, the load, from what must happen per entry.
    auto manager = load("", "|depth=9|one=" + buildPath("TEST_QUENTA_PLUGIN") + ";two=" +
                        buildPath("TEST_QUENTA_PLUGIN") + ";three=" + buildPath("TEST_QUENTA_PLUGIN"),
                        errors, &engineInstance);
    EXPECT_EQ(server.loads, std::vector<std::string>{"0 " + buildPath("TEST_QUENTA_PLUGIN")});
    const std::vector<vadedi::VESKParameterInfo_t> infos = manager->GetParameterInfos();
    ASSERT_EQ(infos.size(), 12u);
    struct Expected
    {
        const char* name;
        vadedi::VESKValueDataType_t type;
        uint32_t isRunTime;
        int64_t maxValue, defaultValue;
        const char* defaultString;
    };
    // These names have no "TRACE." in front, unlike those of the other plug-ins. One bit without a
    // type name becomes a bool, and a parameter that is init-only is not a run-time one. "noValue"
    // is listed as invalid, so it keeps its place in the numbering without taking a value.
    const Expected expected[] = {{"one.depth", vadedi::VESK_PARAM_INT, 1, 16, 4, ""},
                                 {"one.chatty", vadedi::VESK_PARAM_BOOL, 0, 0, 0, ""},
                                 {"one.out", vadedi::VESK_PARAM_STRING, 1, 0, 0, "x.txt"},
                                 {"one.mark", vadedi::VESK_PARAM_INVALID, 1, 0, 0, ""}};
    for (const Expected& e : expected) {
        // `e` refers to an element of the array itself, so the address difference is its index.
        // The expected rows are therefore compared with infos[0] to infos[3], the parameters of
        // "one".
        const vadedi::VESKParameterInfo_t& info = infos[&e - expected];
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.dataType, e.type) << e.name;
        EXPECT_EQ(info.isRunTime, e.isRunTime) << e.name;
        EXPECT_EQ(info.maxValue, e.maxValue) << e.name;
        EXPECT_EQ(info.defaultValue, e.defaultValue) << e.name;
        EXPECT_STREQ(info.defaultString, e.defaultString) << e.name;
    }
    EXPECT_STREQ(infos[4].name, "two.depth");

    // Only the typed parameters reach the factory; "mark" has no value to give.
    ParameterValues values;
    for (const vadedi::VESKParameterInfo_t& info : infos)
        if (info.dataType != vadedi::VESK_PARAM_INVALID)
            values.push_back(defaultValueOf(info));
    server.refused = "three";
    const size_t before = reports_.reports().size();
    // Empty even though "one" and "two" succeeded: these instances live in the debug server and
    // give the caller no PluginInstance to release. Success shows in the reports, where "three"
    // alone appears.
    EXPECT_TRUE(manager->Instantiate(values).empty());
    EXPECT_EQ(reportedSince(before), "Error: plug-in manager: Failed to instantiate plugin \"" +
                                         buildPath("TEST_QUENTA_PLUGIN") + "\" instance \"three\".\n");
    // Numbers and flags travel as the words of a U64 array.
    EXPECT_EQ(server.instantiations,
              (std::vector<std::string>{"5 one depth=0000000000000009 chatty=0000000000000000 out=x.txt",
                                        "5 two depth=0000000000000004 chatty=0000000000000000 out=x.txt",
                                        "5 three depth=0000000000000004 chatty=0000000000000000 out=x.txt"}));
}

// The same server, but the answer to `malformed` has a shape the typed call cannot read.
struct MalformedQuentaServer : FakeQuentaServer
{
    explicit MalformedQuentaServer(std::string call) : malformed(std::move(call)) {}
    // Throws where a typed call would fail to convert the answer. The exception crosses the
    // manager's code, so each step that asks the server has to catch it.
    void check(const char* call) const
    {
        if (malformed == call)
            throw quenta::r0main::QuentaErrorTypeMismatch("Cannot convert value to bool.");
    }
    quenta::r0main::QuentaErrorCode plugin_load(uint64_t instId, const std::string& path,
                                                std::vector<quenta::r0main::InstanceInfo>& result) override
    {
        check("plugin_load");
        return FakeQuentaServer::plugin_load(instId, path, result);
    }
    quenta::r0main::QuentaErrorCode instance_checkFunctionSupport(uint64_t instId,
                                                                  const std::vector<std::string>& functions,
                                                                  bool& result) override
    {
        check("instance_checkFunctionSupport");
        return FakeQuentaServer::instance_checkFunctionSupport(instId, functions, result);
    }
    quenta::r0main::QuentaErrorCode plugin_getInstantiationParameterInfo(
        uint64_t instId, std::vector<quenta::r0main::ResourceInfo>& result) override
    {
        // Fills the result before it throws, unlike the other overrides. The test expects no
        // parameters in this case, so the manager must drop what it received when the call fails.
        FakeQuentaServer::plugin_getInstantiationParameterInfo(instId, result);
        check("plugin_getInstantiationParameterInfo");
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode plugin_instantiate(
        uint64_t instId, const std::string& instName,
        const std::vector<quenta::r0main::InstantiationParameterValue>& paramValues,
        quenta::r0main::PluginInstantiationResult& result) override
    {
        check("plugin_instantiate");
        return FakeQuentaServer::plugin_instantiate(instId, instName, paramValues, result);
    }
    std::string malformed;
};

TEST_F(TracePluginManagerTest, AnAnswerOfTheWrongShapeFailsItsStepAndNothingElse)
{
    const struct
    {
        const char* call;
        size_t parameters;
        const char* loadErrors;
        const char* instantiateErrors;
    } cases[] = {
        {"plugin_load", 0, "plugin load failed!", ""},
        {"instance_checkFunctionSupport", 0, "", ""},
        {"plugin_getInstantiationParameterInfo", 0, "", ""},
        {"plugin_instantiate", 4, "", "Failed to instantiate plugin"},
    };
    // Nothing printed where nothing is expected.
    const auto reports = [](const std::string& printed, const char* expected) {
        // An empty expectation needs a branch of its own, because searching for an empty text
        // succeeds in whatever was printed.
        return *expected ? printed.find(expected) != std::string::npos : printed.empty();
    };
    // A bad answer to the load itself is an error and makes LoadPlugins answer false. While the
    // manager looks for a factory or its parameters, a bad answer is passed over in silence: the
    // load counts as good, but there are no parameters and nothing to instantiate. A bad answer to
    // the instantiation leaves the four parameters in place and is reported then.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        MalformedQuentaServer server(c.call);
        quenta::r0main::QuentaInstance engineInstance(nullptr, "engine");
        engineInstance.setAdapter(&server);
        std::string errors;
        auto manager = load("", "one=" + buildPath("TEST_QUENTA_PLUGIN"), errors, &engineInstance);
        EXPECT_EQ(manager->GetParameterInfos().size(), c.parameters);
        EXPECT_TRUE(reports(errors, c.loadErrors)) << errors;
        EXPECT_EQ(loaded_, !*c.loadErrors);
        ParameterValues values;
        for (const vadedi::VESKParameterInfo_t& info : manager->GetParameterInfos())
            if (info.dataType != vadedi::VESK_PARAM_INVALID)
                values.push_back(defaultValueOf(info));
        const size_t before = reports_.reports().size();
        // Has to return normally in every case, also in the first three, where `values` is empty
        // because no parameter was listed.
        EXPECT_TRUE(manager->Instantiate(values).empty());
        const std::string instantiateErrors = reportedSince(before);
        EXPECT_TRUE(reports(instantiateErrors, c.instantiateErrors)) << instantiateErrors;
    }
}

}  // namespace

#include "Framework/Debug/CAInterfaceRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vadedi;

namespace {

struct Offered : CAInterface
{
    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
};

struct Collector : CAInterfaceRegistryIF::InterfaceListVisitor
{
    std::vector<std::pair<std::string, uint32_t>> seen;
    void VisitInterface(const char* ifName, uint32_t ifRev) override { seen.emplace_back(ifName, ifRev); }
};

using Entries = std::vector<std::pair<std::string, uint32_t>>;

Entries entriesOf(const CAInterfaceRegistry& registry)
{
    Collector collector;
    registry.VisitInterfaceList(&collector);
    return collector.seen;
}

TEST(CAInterfaceRegistry, AnswersForItselfAsAskedAtConstruction)
{
    CAInterfaceRegistry plain("plain", false);
    CAInterfaceRegistry full("full", true);
    EXPECT_EQ(plain.ObtainInterface("vadedi.CAInterface", 0, nullptr), &plain);
    EXPECT_EQ(plain.ObtainInterface("vadedi.CAInterfaceRegistry", 0, nullptr), nullptr);
    EXPECT_EQ(full.ObtainInterface("vadedi.CAInterfaceRegistry", 0, nullptr), &full);
    EXPECT_EQ(entriesOf(plain), (Entries{{"vadedi.CAInterface", 0}}));
    EXPECT_EQ(entriesOf(full), (Entries{{"vadedi.CAInterface", 0}, {"vadedi.CAInterfaceRegistry", 0}}));
    EXPECT_STREQ(full.GetComponentId(), "full");
}

TEST(CAInterfaceRegistry, KeepsTheHigherRevisionAndReplacesAnEqualOne)
{
    CAInterfaceRegistry registry("r", false);
    Offered first, second, third;
    registry.RegisterInterface("x.Trace", 2, &first);
    registry.RegisterInterface("x.Trace", 1, &second);
    // An older revision than registered is served by the newer one.
    for (uint32_t older : {0u, 1u}) {
        uint32_t revision = 99;
        EXPECT_EQ(registry.ObtainInterface("x.Trace", older, &revision), &first);
        EXPECT_EQ(revision, 2u);
    }
    registry.RegisterInterface("x.Trace", 2, &third);
    EXPECT_EQ(registry.ObtainInterface("x.Trace", 2, nullptr), &third);
}

TEST(CAInterfaceRegistry, IgnoresEmptyNamesAndNullPointersAndUnregisters)
{
    CAInterfaceRegistry registry("r", false);
    Offered offered;
    registry.RegisterInterface("", 0, &offered);
    registry.RegisterInterface(nullptr, 0, &offered);
    registry.RegisterInterface("x.Null", 0, nullptr);
    EXPECT_EQ(entriesOf(registry).size(), 1u);
    EXPECT_EQ(registry.ObtainInterface(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface("", 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface("x.Unknown", 0, nullptr), nullptr);

    registry.RegisterInterface("x.Gone", 0, &offered);
    registry.UnregisterInterface("x.Gone");
    registry.UnregisterInterface(nullptr);
    registry.UnregisterInterface("x.NeverThere");
    EXPECT_EQ(registry.ObtainInterface("x.Gone", 0, nullptr), nullptr);
    EXPECT_EQ(entriesOf(registry).size(), 1u);
}

TEST(CAInterfaceRegistry, VisitsInByteOrder)
{
    CAInterfaceRegistry registry("r", false);
    Offered offered;
    registry.RegisterInterface("a", 3, &offered);
    registry.RegisterInterface("Z", 1, &offered);
    registry.RegisterInterface("\xC3\xA9", 2, &offered);  // bytes above 0x7F sort last
    EXPECT_EQ(entriesOf(registry), (Entries{{"Z", 1}, {"a", 3}, {"vadedi.CAInterface", 0}, {"\xC3\xA9", 2}}));
}

TEST(CAInterfaceRegistry, InsufficientRevisionGivesNullAndPrintsOnlyWhenEnabled)
{
    CAInterfaceRegistry registry("r", false);
    Offered offered;
    registry.RegisterInterface("x.Trace", 2, &offered);
    uint32_t revision = 77;

    testing::internal::CaptureStderr();
    EXPECT_EQ(registry.ObtainInterface("x.Trace", 3, &revision), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(revision, 77u);

    registry.EnableStderrMessageOnInsufficientRevision("Update the tool.\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(registry.ObtainInterface("x.Trace", 3, &revision), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: debug interface: Newer revision '3' of interface 'x.Trace' requested than available (2).\n"
              "       Update the tool.\n");
    EXPECT_EQ(revision, 77u);
}

}  // namespace

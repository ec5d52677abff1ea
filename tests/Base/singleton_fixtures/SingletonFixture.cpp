#include "tests/Base/singleton_fixtures/SingletonFixture.h"

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Export.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Process/Singleton.h"

using ProcessSingleton::Pointer;

extern "C" {

HALVANE_EXPORT void* fixtureRegistryRecord()
{
    return fab::Registry::get();
}

HALVANE_EXPORT const void* fixtureBinaryId()
{
    return fab::getBinaryId();
}

HALVANE_EXPORT void* fixtureCurrentRecord()
{
    return fab::Registry::registry.load();
}

HALVANE_EXPORT void fixtureFreeRegistryUponDestruction()
{
    fab::details::SingletonRegistry::freeRegistryUponDestruction();
}

HALVANE_EXPORT void fixtureReleaseAttachment()
{
    const fab::ManageRegistry endOfProgram;
}

HALVANE_EXPORT void* fixtureFind(const char* key, bool addReference)
{
    return fab::details::SingletonRegistry::find(key, addReference);
}

HALVANE_EXPORT void fixtureInsert(const char* key, void* object)
{
    fab::details::SingletonRegistry::insert(key, object);
}

HALVANE_EXPORT bool fixtureDeref(const char* key)
{
    return fab::details::SingletonRegistry::deref(key);
}

HALVANE_EXPORT FixtureCounter* fixtureCounter()
{
    return &fab::Singleton<FixtureCounter>::instance();
}

HALVANE_EXPORT bool fixtureSetEnv(const char* name, const char* value)
{
    return fab::set_env_non_empty_value(name, value);
}

HALVANE_EXPORT void* fixtureOpenPayload(const char* name)
{
    auto* handle = new Pointer<FixturePayload>();
    handle->reference(name, sizeof(FixturePayload));
    return handle;
}

HALVANE_EXPORT FixturePayload* fixturePayloadObject(void* handle)
{
    return static_cast<Pointer<FixturePayload>*>(handle)->get();
}

HALVANE_EXPORT void fixtureClosePayload(void* handle)
{
    delete static_cast<Pointer<FixturePayload>*>(handle);
}

HALVANE_EXPORT int fixtureDuplicateCallerDescriptor(int number)
{
    return fab::duplicateCallerDescriptor(number);
}

HALVANE_EXPORT bool fixtureEndOfRunAsked()
{
    return fab::endOfRunAsked();
}

HALVANE_EXPORT bool fixtureWriteStandard(int standard, bool message, const char* text, size_t size)
{
    return fab::writeStandard(standard, message ? fab::StandardText::Messages : fab::StandardText::Output, text, size,
                              false);
}

} // extern "C"

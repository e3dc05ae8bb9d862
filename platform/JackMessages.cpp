#include "platform/JackMessages.h"

#include <dlfcn.h>

namespace bexil
{

namespace
{
void ignoreJackMessage (const char*) {}
} // namespace

void quietJackConnectionErrors()
{
    // The library JUCE opens for its JACK devices, by the same names: the dynamic loader hands JUCE this same copy
    // later, with the handler in place. It stays loaded for the life of the process, as JUCE keeps it too.
    auto* jack = dlopen ("libjack.so.0", RTLD_LAZY);
    if (jack == nullptr)
        jack = dlopen ("libjack.so", RTLD_LAZY);
    if (jack == nullptr)
        return;
    using SetHandler = void (*) (void (*) (const char*));
    if (auto* setErrorHandler = reinterpret_cast<SetHandler> (dlsym (jack, "jack_set_error_function")))
        setErrorHandler (ignoreJackMessage);
}

} // namespace bexil

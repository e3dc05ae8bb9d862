#pragma once

namespace bexil
{

// The bytes of a file compiled into the module under its resource name ("kick_studio_wav"), or null with a size
// of 0 for any other name. The definition is generated at build time by tools/samplegen.
const char* findEmbeddedResource (const char* resourceName, int& dataSizeInBytes);

// The resource names' lookup hash: h = h * 31 + byte, wrapping at 32 bits.
constexpr unsigned int embeddedResourceHash (const char* name)
{
    unsigned int h = 0;
    for (; *name != 0; ++name)
        h = h * 31u + static_cast<unsigned char> (*name);
    return h;
}

} // namespace bexil

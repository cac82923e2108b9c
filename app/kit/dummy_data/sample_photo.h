#pragma once
// Where the sample data's photos live: the uploads service, the installation's own store of pictures, so the
// samples make the program reach no host it does not already use (and none while no uploads service is set).

#include <string>

namespace kit {

// The address of sample photo name ("hotel-1-1") on the uploads service; empty when none is set.
std::string samplePhoto(const char *name);

} // namespace kit

// The module the program loads its media services from (see media_services.h); it exports only this.
#include "media_services.h"

extern "C" __attribute__((visibility("default"))) MediaServices *corvane_media_services()
{
    return makeLinkedMediaServices().release();
}

#pragma once
// The extensions context as the signed-in application holds it: the hub hands it to the extensions page and
// the AI assistant's page at each build.

#include "widgets/myContact/extensions_context.h"

ExtensionsContext signedInExtensions();

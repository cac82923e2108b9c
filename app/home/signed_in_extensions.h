#pragma once
// The page contexts as the signed-in application fills them: the readers every page has, and the lists and
// choices of the extension pages. The hub hands them to its pages at each build.

#include "widgets/myContact/extensions_context.h"

SignedInContext signedInContext();
ExtensionsLists signedInExtensionLists();
// Both, for the extension pages.
ExtensionsContext signedInExtensions();

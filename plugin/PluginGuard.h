// Keeps C++ exceptions inside a plug-in module: no exception may cross the plug-in boundary,
// so every exported slot runs its body through GuardSlot. Header-only.
#pragma once

#include "plugin/PlayerPluginIF.h"

#include <new>

// The body's result; PPI_E_OUTOFMEMORY when an allocation failed (std::bad_alloc from a string,
// map or vector), PPI_E_DECODE for any other exception. Locks held by the body are scoped
// objects, so they are released on the way out.
template <class Body> int GuardSlot(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PPI_E_OUTOFMEMORY;
    } catch (...) {
        return PPI_E_DECODE;
    }
}

// For ppi_MakeInstance: the made object, or null when making it threw.
template <class Make> CPlayerPluginIF* GuardMake(Make&& make) noexcept {
    try {
        return make();
    } catch (...) {
        return nullptr;
    }
}

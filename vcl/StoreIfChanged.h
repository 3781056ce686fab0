// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rule every property setter follows: writing the value a property already has
// changes nothing and notifies nobody, so callers may re-set freely.

// Stores value in field unless they are equal; true when it stored.
template <typename T>
bool StoreIfChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

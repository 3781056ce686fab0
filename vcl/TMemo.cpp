// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMemo.h"

// Passes the parent to TControl; the members take their header defaults.
TMemo::TMemo(QWidget* parent) : TControl(parent) {}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A memo that is only ever used as a line buffer: it keeps its lines and draws nothing.

#include "TControl.h"
#include "TStrings.h"

class TMemo : public TControl {
    Q_OBJECT
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)

public:
    explicit TMemo(QWidget* parent = nullptr);

    TStrings& Lines() { return FLines; }
    const TStrings& Lines() const { return FLines; }

    // Stored only: with nothing drawn there is nothing to wrap.
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value) { FWordWrap = value; }

private:
    TStrings FLines;
    bool FWordWrap = true;
};

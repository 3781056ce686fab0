// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every component of a stored layout has beside its Qt base: the loading
// state and the Loaded notification. Ownership is Qt's parent-child tree.

#include <functional>
#include <string_view>

#include <QObject>

using TObject = QObject;  // the sender argument of events
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent {
public:
    TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    virtual ~TComponent() = default;

    // True from creation by the layout reader until Loaded() has run.
    bool Loading() const { return FLoading; }
    void BeginLoading() { FLoading = true; }

    // Called once after every stored property of the layout has been applied.
    virtual void Loaded() { FLoading = false; }

    // Binds a stored event ("OnClick") to a handler; false when the component has no such event.
    virtual bool SetEvent(std::string_view /*name*/, TNotifyEvent /*handler*/) { return false; }

private:
    bool FLoading = false;
};

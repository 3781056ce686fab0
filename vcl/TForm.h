// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A top-level window built from its stored layout. Create() reads the layout: the
// window's own properties first, then each component in stored order with its
// properties in stored order (bounds changes do not call Resize() meanwhile); then
// every component's Loaded(); then OnCreate. The client area scrolls when it is
// smaller than the visible controls (the library's AutoScroll).

#include <type_traits>
#include <vector>

#include <QScrollArea>

#include "SysUtils.h"
#include "TColor.h"
#include "TComponent.h"
#include "TFont.h"
#include "TReader.h"

class QTimer;

class TForm : public QScrollArea, public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(String Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TFont* Font READ Font)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(bool OldCreateOrder MEMBER FOldCreateOrder)
    Q_PROPERTY(int PixelsPerInch MEMBER FPixelsPerInch)
    Q_PROPERTY(int TextHeight MEMBER FTextHeight)

public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // Reads the stored layout and runs OnCreate. An exception from OnCreate goes to
    // the application's error display and the window is still usable.
    void Create();

    // Frame position and outer size, as stored.
    int Left() const { return FLeft; }
    void SetLeft(int value);
    int Top() const { return FTop; }
    void SetTop(int value);
    int Width() const { return FWidth; }
    void SetWidth(int value);
    int Height() const { return FHeight; }
    void SetHeight(int value);
    String Caption() const;
    void SetCaption(const String& value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TFont* Font() const { return FFont; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value) { FShowHint = value; }

    // The surface the controls sit on.
    QWidget* ClientArea() const { return FClient; }
    // Components in stored order.
    const std::vector<QObject*>& Components() const { return FComponents; }
    QObject* FindComponent(const String& name) const;
    template <class T> T* FindComponent(const String& name) const { return qobject_cast<T*>(FindComponent(name)); }

    bool SetEvent(std::string_view name, TNotifyEvent handler) override;

protected:
    // Resource path of the stored layout, e.g. ":/app/Unit1.dfm".
    virtual String LayoutResource() const = 0;
    // After every component of the layout exists, before any Loaded(): the form
    // class takes the references it keeps (FindComponent by stored name).
    virtual void BindComponents() {}

    void showEvent(QShowEvent* event) override;

private:
    void ApplyProperties(QObject* target, const TStoredObject& stored);
    void ApplyProperty(QObject* target, const TStoredProperty& property);
    TNotifyEvent MethodByName(const String& name);
    void FinishLayout();
    void FitToFrame();

    QWidget* FClient;
    TFont* FFont;
    QTimer* FFrameProbe;
    QWidget* FFirstControl = nullptr;  // first in tab order: has the focus at start
    std::vector<QObject*> FComponents;
    TNotifyEvent FOnCreate;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TColor FColor = clBtnFace;
    bool FShowHint = false;
    bool FOldCreateOrder = false;
    int FPixelsPerInch = 96;
    int FTextHeight = 13;
    int FFrameProbes = 0;
};

// Component classes a stored layout may name. Controls are made on the form's
// client area, other components owned by the form.
using TComponentFactory = QObject* (*)(TForm* form);
void RegisterClass(const String& className, TComponentFactory factory);
template <class T> void RegisterClass(const String& className)
{
    RegisterClass(className, [](TForm* form) -> QObject* {
        if constexpr (std::is_base_of_v<QWidget, T>)
            return new T(form->ClientArea());
        else
            return new T(form);
    });
}

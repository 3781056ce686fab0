// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm.h"

#include <map>

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include "HandleException.h"
#include "TControl.h"

namespace {

std::map<String, TComponentFactory>& Registry()
{
    // Made on first use, so a registration from another file's static initialiser finds the map
    // ready.
    static std::map<String, TComponentFactory> registry;
    return registry;
}

// Integer-like identifiers of a stored layout: colours, the character set, and
// members of any enumeration the target declares.
bool IdentToInt(const QMetaObject* meta, const String& ident, int& value)
{
    TColor color;
    if (IdentToColor(ident.c_str(), color)) {
        value = color;
        return true;
    }
    if (ident == "DEFAULT_CHARSET") {
        value = TFont::DefaultCharset;
        return true;
    }
    // Covers inherited enumerations too, and the first one with the name wins. For a TFont,
    // fsItalic gives 1.
    for (int i = 0; i < meta->enumeratorCount(); ++i) {
        bool ok = false;
        const int v = meta->enumerator(i).keyToValue(ident.c_str(), &ok);
        if (ok) {
            value = v;
            return true;
        }
    }
    return false;
}

} // namespace

void RegisterClass(const String& className, TComponentFactory factory)
{
    // A second registration under the same name replaces the first.
    Registry()[className] = factory;
}

TForm::TForm(QWidget* parent)
    : QScrollArea(parent), FClient(new QWidget), FFont(new TFont(this)), FFrameProbe(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidgetResizable(false);
    // The scroll area takes ownership of FClient. This comes before SetColor, which also colours
    // the viewport and FClient.
    setWidget(FClient);
    SetColor(clBtnFace);
    FFrameProbe->setSingleShot(true);
    connect(FFrameProbe, &QTimer::timeout, this, &TForm::FitToFrame);
}

TForm::~TForm() = default;

// Call it once, on a fully constructed form: LayoutResource(), BindComponents() and the search for
// handlers all depend on the derived class. A missing file or a bad entry throws and leaves the
// form partly built.
void TForm::Create()
{
    QFile file(QString::fromStdString(LayoutResource()));
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(Format(SysConst::SFOpenError, LayoutResource()));
    const QByteArray bytes = file.readAll();
    const TStoredObject stored = ReadStoredLayout(std::string_view(bytes.constData(), bytes.size()));

    BeginLoading();
    // The form's own properties go first because each control copies the form's font in SetParent
    // below.
    ApplyProperties(this, stored);
    for (const TStoredObject& child : stored.children) {
        const auto factory = Registry().find(child.className);
        if (factory == Registry().end())
            throw EReadError("Class " + child.className + " not found");
        QObject* component = factory->second(this);
        component->setObjectName(QString::fromStdString(child.name));
        // Set before any property is applied, so that stored bounds do not call Resize(). The cast
        // is dynamic because TComponent is not a QObject.
        if (auto* c = dynamic_cast<TComponent*>(component))
            c->BeginLoading();
        // Beside the parent, this gives the control the form's font. It has to come before the
        // control's own properties, or a stored "Font.Color" would find the default font instead
        // of the form's.
        if (auto* control = qobject_cast<TControl*>(component))
            control->SetParent(FClient);
        FComponents.push_back(component);
        ApplyProperties(component, child);
    }
    BindComponents();
    Loaded();
    for (QObject* component : FComponents) {
        if (auto* c = dynamic_cast<TComponent*>(component))
            c->Loaded();
    }
    // Runs after every Loaded(), so bounds or visibility changed there still count in the client
    // size and the tab order.
    FinishLayout();

    // A failure skips the rest of OnCreate; the window still opens.
    if (FOnCreate)
        CallGuarded([this] { FOnCreate(this); });
}

void TForm::ApplyProperties(QObject* target, const TStoredObject& stored)
{
    for (const TStoredProperty& property : stored.properties)
        ApplyProperty(target, property);
}

void TForm::ApplyProperty(QObject* target, const TStoredProperty& property)
{
    // "Font.Color": walk to the sub-object first.
    String name = property.name;
    // For "Font.Color" the first pass reads the property "Font", makes that TFont the target and
    // leaves "Color" as the name. Deeper paths repeat the step.
    for (auto dot = name.find('.'); dot != String::npos; dot = name.find('.')) {
        QObject* sub = target->property(name.substr(0, dot).c_str()).value<QObject*>();
        if (!sub)
            throw EReadError("Property " + property.name + " does not exist");
        target = sub;
        name.erase(0, dot + 1);
    }

    const TStoredValue& v = property.value;
    // Events are not Qt properties, so they are split off before the property lookup. The handler
    // is looked up on the form, whichever component has the event.
    if (name.rfind("On", 0) == 0 && v.kind == TStoredValue::vaIdent) {
        auto* component = dynamic_cast<TComponent*>(target);
        if (!component || !component->SetEvent(name, MethodByName(v.text)))
            throw EReadError("Event " + property.name + " does not exist");
        return;
    }

    const QMetaObject* meta = target->metaObject();
    const int index = meta->indexOfProperty(name.c_str());
    if (index < 0)
        throw EReadError("Property " + property.name + " does not exist");
    const QMetaProperty prop = meta->property(index);

    // The value stays invalid when no branch fits the property's type and the stored kind; the
    // check at the end turns that into an error.
    QVariant value;
    const QMetaType type = prop.metaType();
    // Must precede the identifier branches, which do not know True and False.
    if (type == QMetaType::fromType<bool>() && v.kind == TStoredValue::vaIdent && (v.text == "True" || v.text == "False")) {
        value = v.text == "True";
    } else if (type == QMetaType::fromType<String>() && v.kind == TStoredValue::vaString) {
        value = QVariant::fromValue(v.text);
    } else if (type == QMetaType::fromType<QString>() && v.kind == TStoredValue::vaString) {
        value = QString::fromStdString(v.text);
    } else if (v.kind == TStoredValue::vaInt) {
        value = static_cast<int>(v.number);
    } else if (v.kind == TStoredValue::vaIdent && prop.isEnumType()) {
        // A property of an enumeration type accepts only names of that enumeration. Other
        // identifiers go through IdentToInt, so clBtnFace is stored as a system colour, not as its
        // present RGB value.
        bool ok = false;
        const int n = prop.enumerator().keyToValue(v.text.c_str(), &ok);
        if (!ok)
            throw EReadError("Invalid property value " + v.text + " for " + property.name);
        value = n;
    } else if (v.kind == TStoredValue::vaIdent) {
        int n = 0;
        if (!IdentToInt(meta, v.text, n))
            throw EReadError("Invalid property value " + v.text + " for " + property.name);
        value = n;
    } else if (v.kind == TStoredValue::vaSet) {
        // Each member's value is a bit position: [fsBold, fsUnderline] gives 1 << 0 | 1 << 2 = 5,
        // and an empty set gives 0.
        int bits = 0;
        for (const String& member : v.members) {
            int n = 0;
            if (!IdentToInt(meta, member, n))
                throw EReadError("Invalid set member " + member + " for " + property.name);
            bits |= 1 << n;
        }
        value = bits;
    }
    if (!value.isValid() || !prop.write(target, value))
        throw EReadError("Invalid property value for " + property.name);
}

TNotifyEvent TForm::MethodByName(const String& name)
{
    // Handlers are slots of the form class taking the sender.
    const QMetaObject* meta = metaObject();
    // Qt compares signatures as text, so a slot must be declared with TObject*, not QObject*, to
    // be found.
    const int index = meta->indexOfMethod((name + "(TObject*)").c_str());
    if (index < 0)
        throw EReadError("Method " + name + " not found");
    // Calls the slot directly, so its exceptions reach whoever fires the event. The first entry is
    // the place for a return value, null because none is wanted; the second points to the sender.
    // The form must outlive the handler.
    return [this, index](TObject* sender) {
        void* args[] = {nullptr, &sender};
        qt_metacall(QMetaObject::InvokeMetaMethod, index, args);
    };
}

void TForm::FinishLayout()
{
    // The client area is as large as the visible controls; the scroll area adds scroll
    // bars when the window is smaller and leaves the controls top left when larger.
    QRect extent(0, 0, 0, 0);
    std::vector<TControl*> tabbable;
    for (QObject* component : FComponents) {
        auto* control = qobject_cast<TControl*>(component);
        if (!control || !control->Visible())
            continue;
        // Each rectangle starts at the origin, so the space left of and above a control counts.
        // Controls reaching to 100 x 50 and 150 x 25 give 150 x 50.
        extent = extent.united(QRect(0, 0, control->Left() + control->Width(), control->Top() + control->Height()));
        if (control->focusPolicy() & Qt::TabFocus)
            tabbable.push_back(control);
    }
    FClient->resize(extent.size());
    // Controls with equal TabOrder keep their stored order; those left at the default of -1 come
    // before the numbered ones.
    std::stable_sort(tabbable.begin(), tabbable.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < tabbable.size(); ++i)
        QWidget::setTabOrder(tabbable[i - 1], tabbable[i]);
    if (!tabbable.empty())
        FFirstControl = tabbable.front();
}

// Searches the layout's components, not the form itself. The name must match in case; null when
// there is none.
QObject* TForm::FindComponent(const String& name) const
{
    const QString qname = QString::fromStdString(name);
    for (QObject* component : FComponents) {
        if (component->objectName() == qname)
            return component;
    }
    return nullptr;
}

bool TForm::SetEvent(std::string_view name, TNotifyEvent handler)
{
    if (name != "OnCreate")
        return false;
    // Only kept here: Create() runs it as its last step.
    FOnCreate = std::move(handler);
    return true;
}

void TForm::SetLeft(int value)
{
    FLeft = value;
    move(FLeft, FTop);
}

void TForm::SetTop(int value)
{
    FTop = value;
    move(FLeft, FTop);
}

void TForm::SetWidth(int value)
{
    // The stored outer width. It serves as the widget's width until FitToFrame takes off the
    // frame.
    FWidth = value;
    resize(FWidth, FHeight);
}

void TForm::SetHeight(int value)
{
    FHeight = value;
    resize(FWidth, FHeight);
}

String TForm::Caption() const
{
    return windowTitle().toStdString();
}

void TForm::SetCaption(const String& value)
{
    setWindowTitle(QString::fromStdString(value));
}

void TForm::SetColor(TColor value)
{
    // FColor keeps a system colour as such, while the palette gets its resolved value.
    FColor = value;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(value));
    for (QWidget* w : {static_cast<QWidget*>(this), viewport(), FClient}) {
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
}

void TForm::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // A spontaneous show, such as a restore by the window system, neither measures the frame again
    // nor moves the focus. Nor does a later show once probing has begun.
    if (!event->spontaneous() && FFrameProbes == 0) {
        FFrameProbe->start(0);
        if (FFirstControl)
            FFirstControl->setFocus(Qt::TabFocusReason);
    }
}

void TForm::FitToFrame()
{
    // The window manager tells the frame's size only after mapping, and a little
    // later still: look a few times, then size the client area so the outer size is
    // the stored one, never smaller than the controls need. The frame is taken in the
    // manager's own (device) pixels, which do not grow with the program's scale: the
    // stored size was laid out at 1x, so at any scale the client keeps the same logical
    // size (QWindow::frameMargins() would give the frame divided by the scale, rounded).
    QWindow* window = windowHandle();
    const QMargins frame = window && window->handle() ? window->handle()->frameMargins() : QMargins();
    // Waits 20 ms, then 40, up to 180, about 0.9 s in all. The tenth look goes on with a zero
    // frame, for systems that report none.
    if (frame.isNull() && ++FFrameProbes < 10) {
        FFrameProbe->start(20 * FFrameProbes);
        return;
    }
    // Also ends the probing when a frame was found early, so showEvent does not start it again.
    FFrameProbes = 10;
    const QSize need = FClient->size();
    // With a stored width of 400 and 4 pixels of frame on each side the client gets 392, or 410 if
    // the controls need 410.
    const int w = std::max(FWidth - frame.left() - frame.right(), need.width());
    const int h = std::max(FHeight - frame.top() - frame.bottom(), need.height());
    resize(w, h);
    move(FLeft, FTop);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "TApplication.h"

#include <unistd.h>

#include <QHelpEvent>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

#include "CentreOver.h"
#include "HandleException.h"
#include "TColor.h"
#include "TControl.h"
#include "TForm.h"

TApplication* Application = nullptr;

namespace {

// Fusion draws the dialogs and message boxes alike everywhere; the proxy sets the
// tooltip delay.
class TAppStyle : public QProxyStyle {
public:
    TAppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return TApplication::HintPause;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The classic desktop colours: the window, the buttons and the marquee read them
// through ColorToRGB, so all agree.
QPalette ClassicPalette()
{
    QPalette pal;
    const QColor face(240, 240, 240);
    pal.setColor(QPalette::Window, face);
    pal.setColor(QPalette::Button, face);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Midlight, QColor(227, 227, 227));
    pal.setColor(QPalette::Mid, QColor(160, 160, 160));
    pal.setColor(QPalette::Dark, QColor(160, 160, 160));
    pal.setColor(QPalette::Shadow, QColor(105, 105, 105));
    pal.setColor(QPalette::Highlight, QColor(0, 120, 215));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    pal.setColor(QPalette::ToolTipText, Qt::black);
    return pal;
}

bool HintsShown(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* form = qobject_cast<const TForm*>(w))
            return form->ShowHint();
    }
    return false;
}

// A message box centred over its owner window. Qt centres a dialog before the box has sized
// itself to its text, so a box reused for a longer text would sit off centre; once sized,
// and before it is mapped, the box places itself.
class TCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
            CentreOver(*this, *owner);  // else Qt's own place, centred on the screen
    }
};

// The link's bytes as they stand: a path need not be valid UTF-8.
String ReadExeName()
{
    String path(4096, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return QCoreApplication::applicationFilePath().toStdString();
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

String ApplicationTitleFromExeName(const String& exePath)
{
    String name = exePath.substr(exePath.find_last_of('/') + 1);
    if (const auto dot = name.find('.'); dot != String::npos)
        name.erase(dot);
    const QString q = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (q.isEmpty())
        return name;
    // The first character as a whole code point, surrogate pair included.
    const qsizetype first = q.at(0).isHighSurrogate() && q.size() > 1 ? 2 : 1;
    return (q.left(first) + q.mid(first).toLower()).toStdString();
}

String ExceptionMessage(const std::exception& error)
{
    const auto* e = dynamic_cast<const Exception*>(&error);
    return e ? e->Message() : String(error.what());
}

String ErrorDisplayText(const String& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Application = this;
    SetExceptionHandler([this](const std::exception& e) { ShowException(e); });
    FExeName = ReadExeName();
    FTitle = ApplicationTitleFromExeName(FExeName);
    setStyle(new TAppStyle);
    setPalette(ClassicPalette());
    QToolTip::setPalette(ClassicPalette());
    // The program compiles its icon in under this name; without one the window has none.
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
}

TApplication::~TApplication()
{
    FForms.clear();
    delete FMessageBox;  // one made before there was a main form to own it
    SetExceptionHandler(nullptr);
    Application = nullptr;
}

void TApplication::Adopt(TForm* form)
{
    FForms.emplace_back(form);
    if (!FMainForm)
        FMainForm = form;
}

int TApplication::Run()
{
    if (FMainForm)
        FMainForm->show();
    exec();
    QToolTip::hideText();
    // Destroying a form destroys its components: the media player closes its device
    // and the marquee stops its timer.
    FForms.clear();
    FMainForm = nullptr;
    return 0;
}

void TApplication::ShowException(const std::exception& error)
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    MessageBox(ErrorDisplayText(ExceptionMessage(error)), QMessageBox::Critical);
}

void TApplication::ShowExceptionLater(const std::exception& error)
{
    FLaterMessage = ErrorDisplayText(ExceptionMessage(error));
    QueueLaterMessage();
}

void TApplication::QueueLaterMessage()
{
    if (FLaterQueued)
        return;
    FLaterQueued = true;
    QMetaObject::invokeMethod(this, &TApplication::ShowLaterMessage, Qt::QueuedConnection);
}

void TApplication::ShowLaterMessage()
{
    FLaterQueued = false;
    // Up to a box that is open: its closing calls again.
    if (!FLaterMessage || FBoxesUp > 0)
        return;
    const String text = std::move(*FLaterMessage);
    FLaterMessage.reset();
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    MessageBox(text, QMessageBox::Critical);
}

// One box for the application's life, set up again for each message. Under an application
// palette every new widget gets a palette of its own, and the style caches each new button's
// look under that palette's key: a new box per message would leave a picture of its OK button
// in Qt's pixmap cache each time.
void TApplication::MessageBox(const String& text, QMessageBox::Icon icon)
{
    QWidget* owner = FMainForm;
    QPointer<QMessageBox> box = FMessageBox;
    if (box && box->isVisible()) {
        box = new TCentredBox(owner);  // an error raised while the kept box is open
    } else if (!box) {
        FMessageBox = box = new TCentredBox(owner);
    } else if (box->parentWidget() != owner) {
        box->setParent(owner, box->windowFlags());
    }
    if (box->buttons().isEmpty()) {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        box->setWindowModality(Qt::ApplicationModal);
        // Messages quote file names, which may hold "<": never read them as markup.
        box->setTextFormat(Qt::PlainText);
    }
    box->setWindowTitle(QString::fromStdString(FTitle));
    box->setIcon(icon);
    box->setText(QString::fromStdString(text));
    ++FBoxesUp;
    box->exec();
    --FBoxesUp;
    // The owner, and the box with it, may have been destroyed meanwhile.
    if (box != FMessageBox)
        delete box;
    // From the loop, once this call has unwound.
    if (FBoxesUp == 0 && FLaterMessage)
        QueueLaterMessage();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        if (event->type() == QEvent::ToolTip && receiver->isWidgetType()) {
            // Hints only where the form shows them, for the stored display time.
            auto* widget = static_cast<QWidget*>(receiver);
            auto* control = qobject_cast<TControl*>(widget);
            if (!control || control->Hint().empty() || !HintsShown(widget)) {
                QToolTip::hideText();
                event->ignore();
                return true;
            }
            const auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), QString::fromStdString(control->Hint()), widget, QRect(),
                               HintHidePause);
            return true;
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
    return true;
}

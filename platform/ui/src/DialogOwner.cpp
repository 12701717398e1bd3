#include "ui/DialogOwner.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "ui/Frame.h"
#include "ui/WinApp.h"

namespace ui {

namespace {

QWidget* VisibleWindow(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    return window && window->isVisible() ? window : nullptr;
}

QWidget* MainWindow() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

// Checks each dialog as it is shown, before the window system maps it: the owner it is mapped with is the one
// it keeps.
class DialogOwnerCheck : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        const Qt::WindowType type = widget->windowType();
        if (!widget->isWindow() || (type != Qt::Dialog && type != Qt::Sheet)) return false;
        if (!VisibleWindow(MainWindow())) return false;
        const QWindow* handle = widget->windowHandle();
        const QWindow* owner = handle ? handle->transientParent() : nullptr;
        if (owner && owner->isVisible()) return false;
        std::fprintf(stderr, "Lumo: dialog \"%s\" (%s) shown without a visible owner window\n",
                     widget->windowTitle().toLocal8Bit().constData(), widget->metaObject()->className());
        std::abort();
    }
};

}  // namespace

QWidget* DialogOwner(QWidget* preferred) {
    for (QWidget* candidate : {preferred, QApplication::activeModalWidget(), QApplication::activeWindow(),
                               static_cast<QWidget*>(MainWindow())})
        if (QWidget* window = VisibleWindow(candidate)) return window;
    return nullptr;
}

void InstallDialogOwnerCheck() {
#ifdef LUMO_CHECK_DIALOG_OWNERS
    // One check per application object, which a test program may make more than once.
    static QCoreApplication* checked = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app == checked) return;
    checked = app;
    app->installEventFilter(new DialogOwnerCheck(app));
#endif
}

}  // namespace ui

#include "OnboardingWindow.h"

#include "OnboardingArt.h"
#include "OnboardingModel.h"
#include "OnboardingView.h"

#include "TarvoCore/L10n.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <functional>

namespace tarvo {

namespace {

// Tells of every close, whoever asks for it: the frame's close button comes
// as a close like any other.
class TutorialWindow final : public QWidget {
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (onClose)
            onClose();
        QWidget::closeEvent(event);
    }
};

// Quitting closes every window on its way out: that close is no Skip. The
// application hears that it quits before any window is closed.
class QuitWatcher final : public QObject {
public:
    explicit QuitWatcher(bool& quitting) : m_quitting(quitting) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit)
            m_quitting = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool& m_quitting;
};

} // namespace

OnboardingWindowController::OnboardingWindowController(OnboardingModel& model)
    : m_model(model), m_window(std::make_unique<TutorialWindow>()),
      m_alive(std::make_shared<bool>(true)) {
    m_window->setObjectName(QStringLiteral("onboardingWindow"));
    m_window->setWindowTitle(L10n::onboarding1Title());
    // The window manager's frame: a title to move it by and a close button,
    // as every window of this desktop has.
    m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_window->setFixedSize(OnboardingMetrics::width, OnboardingMetrics::height);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new OnboardingView(model, m_window.get());
    layout->addWidget(m_view);
    m_window->setFocusProxy(m_view);

    if (const QScreen* screen = m_window->screen()) {
        const QRect area = screen->availableGeometry();
        m_window->move(area.center() -
                       QPoint(OnboardingMetrics::width / 2, OnboardingMetrics::height / 2));
    }

    // A close that the tutorial did not ask for is the person leaving it by
    // the frame: a Skip, recorded and followed as the Skip button is.
    m_quitWatcher = std::make_unique<QuitWatcher>(m_quitting);
    static_cast<TutorialWindow*>(m_window.get())->onClose = [this] {
        if (m_closing || m_quitting)
            return;
        m_closing = true;
        m_model.finish();
        m_closing = false;
    };
    std::weak_ptr<bool> alive = m_alive;
    model.setOnFinish([alive, this] {
        if (alive.lock())
            close();
    });
}

OnboardingWindowController::~OnboardingWindowController() {
    // The window goes first: it may hear a close while the watcher is gone.
    m_window.reset();
}

void OnboardingWindowController::show() {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_view->setFocus(Qt::ActiveWindowFocusReason);
}

void OnboardingWindowController::close() {
    const bool closing = m_closing;
    m_closing = true;
    m_window->close();
    m_closing = closing;
}

} // namespace tarvo

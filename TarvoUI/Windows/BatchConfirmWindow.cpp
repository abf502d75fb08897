/*
 * Shows a frameless, always-on-top panel that never takes focus and asks one batch confirmation at
 * a time. `present` either shows the question or queues it behind the open one. `showQuestion`
 * lays the panel out, places it and starts two clocks that share one timeout: a single-shot timer
 * that answers "deliver", and an animation that shrinks the bottom bar. `finish` stops both, hides
 * the panel, calls the stored completion once and then shows the oldest waiting question.
 */
#include "BatchConfirmWindow.h"

#include "TarvoCore/L10n.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

namespace tarvo {

namespace {

constexpr int kHeight = 36;

QColor accentColor(const QWidget& widget) {
    return widget.palette().color(QPalette::Highlight);
}

} // namespace

// The deliver button is the default and gets the palette's highlight colour. The timer and the
// countdown both run for `timeout`, so the bar reaches zero as the timer answers.
BatchConfirmWindow::BatchConfirmWindow(std::function<bool()> reduceMotion,
                                       std::chrono::milliseconds timeout)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_reduceMotion(std::move(reduceMotion)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(420, kHeight);

    m_label = new QLabel(this);
    QFont font = m_label->font();
    font.setPixelSize(12);
    m_label->setFont(font);
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(labelPalette);

    m_originalsButton = new QPushButton(L10n::batchOriginals(), this);
    m_deliverButton = new QPushButton(L10n::batchDeliver(), this);
    for (QPushButton* button : {m_originalsButton, m_deliverButton})
        button->setFocusPolicy(Qt::NoFocus);
    m_deliverButton->setDefault(true);
    QPalette accent = m_deliverButton->palette();
    accent.setColor(QPalette::Button, accentColor(*this));
    accent.setColor(QPalette::ButtonText, Qt::white);
    m_deliverButton->setPalette(accent);
    connect(m_originalsButton, &QPushButton::clicked, this, [this] { chooseOriginals(); });
    connect(m_deliverButton, &QPushButton::clicked, this, [this] { chooseDeliver(); });

    m_timeoutWork.setSingleShot(true);
    m_timeoutWork.setInterval(timeout);
    connect(&m_timeoutWork, &QTimer::timeout, this, [this] { chooseDeliver(); });

    m_countdown = new QVariantAnimation(this);
    m_countdown->setStartValue(1.0);
    m_countdown->setEndValue(0.0);
    m_countdown->setDuration(int(timeout.count()));
    m_countdown->setEasingCurve(QEasingCurve::Linear);
    connect(m_countdown, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_countdownFraction = value.toDouble();
        update();
    });
}

BatchConfirmWindow::~BatchConfirmWindow() = default;

void BatchConfirmWindow::present(const BatchConfirmation& confirmation, const QRect& below,
                                 Completion completion) {
    // Each drag's batch keeps its own answer: the open question is never
    // taken over by the next one.
    if (m_completion) {
        // The waiting question keeps its own target rectangle and completion; its countdown starts
        // only when it is shown.
        m_waiting.push_back({confirmation, below, std::move(completion)});
        return;
    }
    showQuestion(confirmation, below, std::move(completion));
}

void BatchConfirmWindow::showQuestion(const BatchConfirmation& confirmation, const QRect& below,
                                      Completion completion) {
    m_completion = std::move(completion);
    m_label->setText(confirmation.message());
    layoutContent();
    // QRect's right and bottom are one less than the edges, hence the +1. For example, `below` at
    // left 100, top 100, 200 by 200 gives center x 199 and bottom 299, so the panel is centred on
    // x 200 and its top sits at 308.
    move(below.center().x() + 1 - width() / 2, below.bottom() + 1 + 8);
    show();
    startCountdown();
    m_timeoutWork.start();
}

void BatchConfirmWindow::layoutContent() {
    m_label->adjustSize();
    m_originalsButton->adjustSize();
    m_deliverButton->adjustSize();
    // For example, a 200-wide label and buttons of 80 and 70 give 16+200+12+80+8+70+16 = 402
    // pixels.
    const int width =
        16 + m_label->width() + 12 + m_originalsButton->width() + 8 + m_deliverButton->width() + 16;
    resize(width, kHeight);
    auto centred = [](QWidget* widget, int x) {
        // A 24-high button in the 36-high panel lands at y 6.
        widget->move(x, (kHeight - widget->height()) / 2);
    };
    centred(m_label, 16);
    centred(m_originalsButton, m_label->geometry().right() + 1 + 12);
    centred(m_deliverButton, m_originalsButton->geometry().right() + 1 + 8);
}

void BatchConfirmWindow::startCountdown() {
    m_countdown->stop();
    m_countdownFraction = 1;
    // With Reduce Motion the bar stays full at half opacity and does not move, but the timeout
    // still answers "deliver".
    if (m_reduceMotion && m_reduceMotion()) {
        m_countdownOpacity = 0.5;
    } else {
        m_countdownOpacity = 1;
        m_countdown->start();
    }
    update();
}

void BatchConfirmWindow::finish(BatchConfirmation::Choice choice) {
    m_countdown->stop();
    m_timeoutWork.stop();
    hide();
    // Taken first: a completion that presents the panel again keeps its own.
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(choice);
    // A completion that called `present` has already shown its own question, because
    // `m_completion` was empty then. The queue waits until that question is answered too.
    if (!m_completion && !m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        showQuestion(next.confirmation, next.below, std::move(next.completion));
    }
}

void BatchConfirmWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(background, Qt::black);
    // The bar along the bottom edge, shrinking towards its left end.
    painter.setClipPath(background);
    painter.setOpacity(m_countdownOpacity);
    // The width scales with the fraction from the left, and the clip keeps the bar inside the
    // rounded corners.
    painter.fillRect(QRectF(0, height() - 2, width() * m_countdownFraction, 2), accentColor(*this));
}

void BatchConfirmWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        chooseDeliver();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarvo

#pragma once

#include <QWidget>

#include <memory>

namespace tarvo {

class OnboardingModel;
class OnboardingView;

// The tutorial's window, in the window manager's frame, fixed at the
// tutorial's size and centred. Closing it by the frame is a Skip: the model's
// finish runs. Closing only hides it.
class OnboardingWindowController final {
public:
    // Sets the model's finish to close this window while it exists; the
    // shell replaces it with its own.
    explicit OnboardingWindowController(OnboardingModel& model);
    ~OnboardingWindowController();
    OnboardingWindowController(const OnboardingWindowController&) = delete;
    OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

    OnboardingModel& model() const { return m_model; }
    QWidget* window() const { return m_window.get(); }
    OnboardingView* view() const { return m_view; }

    // Shows the window, raised and active.
    void show();
    void close();

private:
    OnboardingModel& m_model;
    std::unique_ptr<QWidget> m_window;
    OnboardingView* m_view = nullptr;
    // Tells the default finish whether this controller is still there.
    std::shared_ptr<bool> m_alive;
    // Set while the tutorial closes its window itself, so that only a close
    // from outside counts as a Skip.
    bool m_closing = false;
    // Set once the application quits: its closing of every window is no Skip.
    bool m_quitting = false;
    std::unique_ptr<QObject> m_quitWatcher;
};

} // namespace tarvo

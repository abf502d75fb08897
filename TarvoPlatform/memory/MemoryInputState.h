#pragma once

#include "TarvoPlatform/InputState.h"

namespace tarvo {

// Keyboard and pointer as the test sets them.
class MemoryInputState final : public InputState {
public:
    quint64 modifierFlags() const override { return m_flags; }
    QPointF mouseLocation() const override {
        ++locationReads;
        return m_location;
    }
    bool leftButtonHeld() const override { return m_leftHeld; }

    void setModifierFlags(quint64 flags) { m_flags = flags; }
    void setMouseLocation(QPointF location) { m_location = location; }
    void setLeftButtonHeld(bool held) { m_leftHeld = held; }

    // How often the pointer's place was asked for: a round trip on X11.
    mutable int locationReads = 0;

private:
    quint64 m_flags = 0;
    QPointF m_location;
    bool m_leftHeld = false;
};

} // namespace tarvo

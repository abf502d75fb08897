#pragma once

#include <memory>
#include <optional>

class QMimeData;

namespace tarvo {

// What the source of a drop onto one of this process's windows handed over,
// read before the drop reaches the window's handler, so that the handler
// never waits on another program. Main thread only.
class DropReading {
public:
    virtual ~DropReading() = default;

    // The data of the drop being handed to its handler now, taken once: none
    // when the drop was not read ahead (a drag within this process); a null
    // pointer when its source did not hand its data over in time, and the
    // drop has failed.
    virtual std::optional<std::shared_ptr<const QMimeData>> takeReadAhead() = 0;
};

} // namespace tarvo

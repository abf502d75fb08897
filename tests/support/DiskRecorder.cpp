/*
 * Records each call that DiskIO reports to its observer as a text line, and can make chosen calls
 * fail. The constructor installs observe as the observer and the destructor removes it. observe
 * labels paths, appends the line under the mutex, then returns a code: the cut code once the
 * failFrom limit is passed, else the first matching fault's code, else 0.
 */
#include "DiskRecorder.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace tarvo::test {

namespace {

// Returns "?" for a value outside the listed calls.
const char* nameOf(DiskIO::Call call) {
    switch (call) {
    case DiskIO::Call::open:
        return "open";
    case DiskIO::Call::write:
        return "write";
    case DiskIO::Call::flushFile:
        return "flushFile";
    case DiskIO::Call::flushFolder:
        return "flushFolder";
    case DiskIO::Call::rename:
        return "rename";
    case DiskIO::Call::remove:
        return "remove";
    }
    return "?";
}

} // namespace

DiskRecorder::DiskRecorder() {
    DiskIO::setObserver([this](DiskIO::Call call, const QString& path, const QString& other) {
        return observe(call, path, other);
    });
}

DiskRecorder::~DiskRecorder() {
    DiskIO::setObserver({});
}

// Keeps only the file name and replaces any UUID in it with "ID". A temporary named after a UUID
// with ".tmp" therefore becomes "ID.tmp", whatever its folder.
QString DiskRecorder::label(const QString& path) {
    static const QRegularExpression uuid(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"),
        QRegularExpression::CaseInsensitiveOption);
    QString name = QFileInfo(path).fileName();
    return name.replace(uuid, QStringLiteral("ID"));
}

int DiskRecorder::observe(DiskIO::Call call, const QString& path, const QString& other) {
    QString line = QString::fromLatin1(nameOf(call)) + u' ' + label(path);
    if (!other.isEmpty())
        line += QStringLiteral(" -> ") + label(other);
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(line);
    // The cut is checked first, so it outranks faults. A failing call is still recorded. Example:
    // failFrom(2) after 5 calls sets m_cutAt to 7, so the 6th and 7th calls pass and the 8th
    // onward fail.
    if (m_cutAt && m_calls.size() > *m_cutAt)
        return m_cutCode;
    for (const Fault& fault : m_faults) {
        if (fault.call == call && path.endsWith(fault.suffix))
            return fault.code;
    }
    return 0;
}

std::vector<QString> DiskRecorder::calls() const {
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

void DiskRecorder::clear() {
    const std::lock_guard lock(m_mutex);
    m_calls.clear();
}

void DiskRecorder::fail(DiskIO::Call call, const QString& pathSuffix, int code) {
    const std::lock_guard lock(m_mutex);
    m_faults.push_back({call, pathSuffix, code});
}

} // namespace tarvo::test

namespace tarvo::test {

// call counts from the lines recorded so far, including any not yet dropped by clear.
void DiskRecorder::failFrom(std::size_t call, int code) {
    const std::lock_guard lock(m_mutex);
    m_cutAt = m_calls.size() + call;
    m_cutCode = code;
}

// The recorded lines are left in place; only clear drops them.
void DiskRecorder::restore() {
    const std::lock_guard lock(m_mutex);
    m_cutAt.reset();
    m_faults.clear();
}

} // namespace tarvo::test

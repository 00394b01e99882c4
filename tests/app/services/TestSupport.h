#pragma once

#include <ostream>

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the Qt messages of the process while it lives, then puts the previous handler back.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // "<type> <text>" per message; type is debug, warning, critical or info.
    QStringList messages() const;
    int count(QtMsgType type) const;

private:
    QtMessageHandler m_previous;
};

// Readable QString and QStringList values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

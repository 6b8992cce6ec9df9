// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

// Raised by the note store when the database refuses a statement or a caller
// asks for something the store cannot do. The text is meant for the user.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The database refused a statement: SQLite's own code and text beside the
// message for the user, so that a caller can tell what refused it.
class RefusedError : public StoreError {
public:
    RefusedError(const QString &message, int code, const QString &reason)
        : StoreError(message), m_code(code), m_reason(reason) {}
    int code() const { return m_code; } // extended result code
    QString reason() const { return m_reason; }

private:
    int m_code;
    QString m_reason;
};

// The row a write was meant for is no longer in the file (another program
// deleted it).
class RowGoneError : public StoreError {
public:
    using StoreError::StoreError;
};

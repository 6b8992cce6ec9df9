// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemReason.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <cerrno>

// Each case turns an errno value into a phrase looked up under the "SystemReason" translation
// context. Codes that mean the same thing to the user share one phrase: EACCES with EPERM, ENOSPC
// with EDQUOT, and EMFILE with ENFILE. Any code not listed reaches the default, which puts the
// bare number into its text.
QString systemReason(int error) {
    // QCoreApplication::translate looks the text up by context and source string and returns the
    // source unchanged when no translation exists, so these literals are also the text shown by
    // default.
    auto tr = [](const char *text) { return QCoreApplication::translate("SystemReason", text); };
    switch (error) {
    case EACCES:
    case EPERM:
        return tr("没有权限");
    case EROFS:
        return tr("文件系统是只读的");
    case ENOSPC:
    case EDQUOT:
        return tr("磁盘空间不足");
    case ENAMETOOLONG:
        return tr("名称或路径太长");
    case ENOENT:
        return tr("文件或目录不存在");
    case EEXIST:
        return tr("同名的文件或目录已存在");
    case ENOTDIR:
        return tr("路径中有一项不是目录");
    case EISDIR:
        return tr("这是一个目录");
    case ELOOP:
        return tr("链接层数太多");
    case EMFILE:
    case ENFILE:
        return tr("打开的文件太多");
    case EIO:
        return tr("读写设备出错");
    case EFBIG:
        return tr("文件太大");
    default:
        return tr("系统错误 %1").arg(error);
    }
}

// The path goes through toNativeSeparators, so on Windows it shows backslashes. The reason comes
// last, after a full-width colon.
QString systemFailure(const QString &what, const QString &path, int error) {
    return QStringLiteral("%1 %2：%3")
        .arg(what, QDir::toNativeSeparators(path), systemReason(error));
}

QString databaseReason(const QSqlError &error) {
    // Primary SQLite result codes; extended codes carry them in the low byte.
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case 3: // SQLITE_PERM
        return systemReason(EACCES);
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QCoreApplication::translate("SystemReason", "笔记本正被其他程序占用");
    case 8: // SQLITE_READONLY
        return QCoreApplication::translate("SystemReason", "笔记本文件是只读的");
    case 10: // SQLITE_IOERR
        return systemReason(EIO);
    case 13: // SQLITE_FULL
        return systemReason(ENOSPC);
    default:
        return error.text();
    }
}

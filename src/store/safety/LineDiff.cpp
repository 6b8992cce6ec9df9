// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineDiff.h"

#include <QHash>
#include <dtl/dtl.hpp>

namespace {
// An empty text gives no lines at all, not one empty line. "\r\n" is replaced before a lone "\r",
// so "a\r\nb" gives two lines, not three. A trailing newline leaves a final empty line: "a\n"
// gives "a" and "".
QStringList linesOf(const QString &text) {
    if (text.isEmpty())
        return {};
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t.split(u'\n');
}
} // namespace

LineDiff LineDiff::compare(const QString &oldText, const QString &newText) {
    LineDiff d;
    d.oldLines = linesOf(oldText);
    d.newLines = linesOf(newText);
    d.removed.assign(d.oldLines.size(), false);
    d.added.assign(d.newLines.size(), false);
    // Lines become numbers first: the diff then compares integers, not texts.
    QHash<QString, int> ids;
    // The ids table is shared by both calls, so equal texts in the old and new lists get the same
    // number. For example, old "x","y" and new "y","z" become 0,1 and 1,2.
    auto number = [&ids](const QStringList &lines) {
        std::vector<int> out;
        out.reserve(lines.size());
        for (const QString &line : lines) {
            auto it = ids.constFind(line);
            if (it == ids.constEnd())
                it = ids.insert(line, int(ids.size()));
            out.push_back(it.value());
        }
        return out;
    };
    const std::vector<int> a = number(d.oldLines);
    const std::vector<int> b = number(d.newLines);
    dtl::Diff<int> diff(a, b);
    diff.compose();
    for (const auto &[elem, info] : diff.getSes().getSequence()) {
        Q_UNUSED(elem);
        if (info.type == dtl::SES_DELETE) {
            // The script's indices count from one, hence the minus one. Common lines are marked in
            // neither vector.
            d.removed[std::size_t(info.beforeIdx - 1)] = true;
            ++d.removedCount;
        } else if (info.type == dtl::SES_ADD) {
            d.added[std::size_t(info.afterIdx - 1)] = true;
            ++d.addedCount;
        }
    }
    return d;
}

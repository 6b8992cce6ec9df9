// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QString>

// A group with a caption line (a small picture and a text) above its
// content, as the article panel and the dialogs arrange their parts. The
// content is laid out by the layout the group is given in its form, whose
// top margin (CaptionSpace) leaves the caption line free.
class CaptionedGroup : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
public:
    static constexpr int CaptionSpace = 24;

    explicit CaptionedGroup(QWidget *parent = nullptr);
    QString caption() const { return m_caption->text(); }
    void setCaption(const QString &caption);
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCaption();

    QIcon m_icon;
    QLabel *m_picture;
    QLabel *m_caption;
};

// A picture followed by a text, for the date and read-count line.
class LabeledItem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
public:
    explicit LabeledItem(QWidget *parent = nullptr);
    QString caption() const { return m_text->text(); }
    void setCaption(const QString &caption) { m_text->setText(caption); }
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon);

private:
    QIcon m_icon;
    QLabel *m_picture;
    QLabel *m_text;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptionedGroup.h"

#include "UiFonts.h"

#include <QBoxLayout>

namespace {
// PictureSize sets both the picture label and the pixmap drawn into it, in both classes. The
// caption offsets are measured from the inner edge of the frame.
constexpr int PictureSize = 16;
constexpr int CaptionLeft = 6, CaptionTop = 4, CaptionGap = 4;
} // namespace

// Both labels are children placed by hand, outside any layout, so the layout the group is given in
// its form does not move them.
CaptionedGroup::CaptionedGroup(QWidget *parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Plain);
    m_picture = new QLabel(this);
    m_picture->setFixedSize(PictureSize, PictureSize);
    m_caption = new QLabel(this);
    m_caption->setFont(UiFonts::yaHei(12, true));
    placeCaption();
}

void CaptionedGroup::setCaption(const QString &caption) {
    m_caption->setText(caption);
    placeCaption();
}

// The QIcon itself is kept so icon() returns it whole; the label holds only a 16-pixel pixmap.
void CaptionedGroup::setIcon(const QIcon &icon) {
    m_icon = icon;
    m_picture->setPixmap(icon.pixmap(PictureSize, PictureSize));
}

void CaptionedGroup::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    placeCaption();
}

// Centres the caption on the picture. For example, frame 1 and caption height 18 give y =
// 1+4+(16-18)/2 = 4, two pixels above the picture.
void CaptionedGroup::placeCaption() {
    const int frame = frameWidth();
    m_picture->move(frame + CaptionLeft, frame + CaptionTop);
    m_caption->adjustSize();
    m_caption->move(frame + CaptionLeft + PictureSize + CaptionGap,
                    frame + CaptionTop + (PictureSize - m_caption->height()) / 2);
}

// Unlike CaptionedGroup, the picture and text sit in a row layout.
LabeledItem::LabeledItem(QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    m_picture = new QLabel(this);
    m_picture->setFixedSize(PictureSize, PictureSize);
    m_text = new QLabel(this);
    m_text->setFont(UiFonts::yaHei(12));
    row->addWidget(m_picture);
    row->addWidget(m_text);
}

void LabeledItem::setIcon(const QIcon &icon) {
    m_icon = icon;
    m_picture->setPixmap(icon.pixmap(PictureSize, PictureSize));
}

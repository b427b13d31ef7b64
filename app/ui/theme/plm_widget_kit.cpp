#include "plm_widget_kit.h"

#include "app/ui/theme/plm_accessibility.h"
#include "app/ui/theme/plm_icon.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace palimo::app::kit {

namespace {

QFont iconFont(int pixelSize)
{
    return materialIconFont(pixelSize);
}

// Return and keypad Enter press the focused button they reach. Qt's push
// button answers them only as a dialog's default button, and Space only.
class ReturnPresses : public QObject {
public:
    explicit ReturnPresses(QAbstractButton *button) : QObject(button) { button->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        auto *button = static_cast<QAbstractButton *>(watched);
        // A held key presses once.
        if (!key->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }
};

// A centred text that wraps at the width it is given, and asks for its one line up to `widest`.
class WrappingLabel : public QLabel {
public:
    WrappingLabel(const QString &text, int widest, QWidget *parent) : QLabel(text, parent), _widest(widest)
    {
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
    }

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int line = fontMetrics().horizontalAdvance(text()) + 4 + margins.left() + margins.right();
        const int width = std::min(line, _widest);
        return {width, heightForWidth(width)};
    }

private:
    int _widest;
};

// A button whose text and icon are labels in a row; they dim with the button.
class LabelledButton : public QPushButton {
public:
    LabelledButton(QColor textColour, QWidget *parent) : QPushButton(parent), _textColour(textColour) {}

    void restyleLabels()
    {
        QColor c = _textColour;
        if (!isEnabled())
            c.setAlpha(96); // 38 %
        for (QLabel *label : findChildren<QLabel *>())
            label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(c)));
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            restyleLabels();
        QPushButton::changeEvent(event);
    }

private:
    QColor _textColour;
};

// A label that shows its whole text when there is room and cuts it otherwise.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString &text, QWidget *parent) : QLabel(parent), _whole(text)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setTextFormat(Qt::PlainText);
        setProperty("plmWholeText", text);
        QLabel::setText(text);
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(_whole) + 2, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("M…")), QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const QString shown = fontMetrics().elidedText(_whole, Qt::ElideRight, width());
        QLabel::setText(shown);
        setToolTip(shown == _whole ? QString() : _whole);
    }

private:
    QString _whole;
};

QPushButton *button(const QString &text, const QString &iconLigature, const QString &style, QColor textColour,
                    QWidget *parent)
{
    auto *b = new LabelledButton(textColour, parent);
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(8);
    row->addStretch();
    if (!iconLigature.isEmpty()) {
        auto *glyph = new QLabel(iconLigature, b);
        glyph->setFont(iconFont(18));
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        glyph->setObjectName(QStringLiteral("buttonIcon"));
        hideFromAccessibility(glyph);
        row->addWidget(glyph);
    }
    auto *label = new QLabel(text, b);
    label->setObjectName(QStringLiteral("buttonText"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    row->addWidget(label);
    row->addStretch();
    b->setAccessibleName(text);
    b->setProperty("plmText", text);
    b->setMinimumHeight(44);
    b->setMinimumWidth(label->sizeHint().width() + (iconLigature.isEmpty() ? 0 : 26) + 40);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    b->restyleLabels();
    pressedByKeys(b);
    return b;
}

} // namespace

void pressedByKeys(QAbstractButton *button)
{
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        push->setAutoDefault(false);
        push->setDefault(false);
    }
    // Marked by a property: the filter has no meta-object of its own, so a
    // search for it among the children would find a button's labels too.
    static const char *const kPressedByKeys = "plmPressedByKeys";
    if (button->property(kPressedByKeys).toBool())
        return;
    button->setProperty(kPressedByKeys, true);
    new ReturnPresses(button);
}

QWidget *icon(const QString &ligature, int size, const QColor &color, QWidget *parent)
{
    auto *glyph = new PlmIcon(ligature, size, color, parent);
    glyph->setProperty("plmIcon", ligature);
    return glyph;
}

QPushButton *filledButton(const QString &text, const QString &iconLigature, QWidget *parent)
{
    return button(text, iconLigature,
                  QStringLiteral("QPushButton{background:%1;border:none;border-radius:16px;}"
                                 "QPushButton:hover{background:%2;}"
                                 "QPushButton:disabled{background:%3;}")
                      .arg(kViolet.name(), cssColor(plm_colors::kVioletHover), cssColor(plm_colors::kDisabledFill)),
                  plm_colors::kWhite, parent);
}

QPushButton *outlinedButton(const QString &text, const QString &iconLigature, QWidget *parent)
{
    return button(text, iconLigature,
                  QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:16px;}"
                                 "QPushButton:hover{background:%2;}")
                      .arg(cssColor(hairline()), cssColor(plm_colors::withAlpha(plm_colors::kWhite, 15))),
                  kViolet.lighter(130), parent);
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    QPushButton *b = button(text, {},
                            QStringLiteral("QPushButton{background:transparent;border:none;border-radius:16px;}"
                                           "QPushButton:hover{background:%1;}")
                                .arg(cssColor(plm_colors::withAlpha(kViolet, 30))),
                            kViolet.lighter(135), parent);
    b->layout()->setContentsMargins(12, 0, 12, 0);
    return b;
}

void setButtonLabel(QPushButton *button, const QString &text)
{
    auto *label = button->findChild<QLabel *>(QStringLiteral("buttonText"));
    if (!label || label->text() == text)
        return;
    label->setText(text);
    button->setProperty("plmText", text);
    const bool withIcon = button->findChild<QLabel *>(QStringLiteral("buttonIcon")) != nullptr;
    button->setMinimumWidth(label->sizeHint().width() + (withIcon ? 26 : 0) + 40);
}

QPushButton *iconButton(const QString &ligature, const QString &tooltip, QWidget *parent)
{
    auto *b = new QPushButton(ligature, parent);
    b->setFont(iconFont(24));
    b->setFixedSize(48, 48);
    b->setToolTip(tooltip);
    // Its text is a glyph's ligature; assistive tools read the tooltip, as it changes.
    nameFollowsTooltip(b);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("plmIcon", ligature);
    b->setProperty("plmIconButton", true);
    b->setStyleSheet(iconButtonStyle(onSurface()));
    pressedByKeys(b);
    return b;
}

void setIconButtonGlyph(QPushButton *button, const QString &ligature, const QColor &color)
{
    button->setText(ligature);
    button->setProperty("plmIcon", ligature);
    button->setStyleSheet(iconButtonStyle(color));
}

QString iconButtonStyle(const QColor &color)
{
    // No padding of its own: the window's sheet pads every push button by 18 px a side,
    // which would leave the 24 px glyph a 12 px strip of the 48 px button.
    return QStringLiteral("QPushButton{color:%1;background:transparent;border:none;border-radius:24px;padding:0px;}"
                          "QPushButton:hover{background:%2;}"
                          "QPushButton:disabled{color:%3;}")
        .arg(color.name(), cssColor(plm_colors::withAlpha(plm_colors::kWhite, 20)),
             cssColor(plm_colors::withAlpha(onSurface(), 76)));
}

namespace {
QLabel *styled(QLabel *label, int pointSize, bool bold, const QColor &color)
{
    QFont font = label->font();
    font.setPixelSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(color)));
    return label;
}
} // namespace

QLabel *elidedText(const QString &value, int pointSize, bool bold, const QColor &color, QWidget *parent)
{
    return styled(new ElidingLabel(value, parent), pointSize, bold, color);
}

QLabel *text(const QString &value, int pointSize, bool bold, const QColor &color, QWidget *parent)
{
    return styled(new QLabel(value, parent), pointSize, bold, color);
}

QLabel *wrappedText(const QString &value, int pointSize, bool bold, const QColor &color, QWidget *parent, int widest)
{
    return styled(new WrappingLabel(value, widest, parent), pointSize, bold, color);
}

QString textColour(const QColor &color)
{
    return QStringLiteral("color: %1;").arg(cssColor(color));
}

QFrame *tile(const QString &objectName, TileKind kind, QWidget *parent)
{
    const bool listed = kind == TileKind::Listed;
    auto *box = new QFrame(parent);
    box->setObjectName(objectName);
    // By name, so that the frame's children keep their own looks.
    box->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;border-radius:14px;}")
                           .arg(objectName, cssColor(listed ? plm_colors::kTileFill : plm_colors::kFieldFill),
                                cssColor(listed ? plm_colors::kTileBorder : plm_colors::kFieldBorder)));
    return box;
}

} // namespace palimo::app::kit

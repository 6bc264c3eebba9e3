#pragma once
// TKVBLabel, the library's label, and TKVBTruncatingLabel, a label that
// shortens what it paints with "..." so that it fits its width.

#include <QLabel>
#include <QString>

/// A plain label. Caption is its whole text; GetLabelText() is what it paints.
class TKVBLabel : public QLabel
{
    Q_OBJECT

  public:
    explicit TKVBLabel(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }

    /// The text that is painted; a plain label paints its caption.
    virtual QString GetLabelText() const { return text(); }
};

/// Paints its caption cut at the end, one character at a time, with "..."
/// (three dots) added, until it fits the label's width. Caption() keeps the
/// whole text. A label narrower than "..." paints part of it, or nothing.
class TKVBTruncatingLabel : public TKVBLabel
{
    Q_OBJECT

  public:
    explicit TKVBTruncatingLabel(QWidget* parent = nullptr);

    QString GetLabelText() const override;

    /// Lets a layout make the label as narrow as it likes: the text shrinks.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

#pragma once
// TElidedLabel: a one-line label that shortens its text in the middle ("…")
// to fit its width, and shows the whole text as its tooltip. A path keeps its
// start and its file name that way.

#include <QLabel>
#include <QString>

class TElidedLabel : public QLabel
{
    Q_OBJECT

  public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    /// The whole text; what is painted (text()) may be shortened.
    QString fullText() const { return m_fullText; }
    void setFullText(const QString& text);

    /// A layout may make the label as narrow as a few characters: the text
    /// shrinks instead of widening the window.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void elide();

    QString m_fullText;
};

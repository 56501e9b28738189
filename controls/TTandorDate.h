#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

class QCalendarWidget;
class QPushButton;

namespace controls {

/// The suite's small calendar window: borderless, 220 x 228, rounded, a month calendar in the
/// suite's colours, "X" (cancel) and "&Aceptar". GetDate shows it modally (through the modal
/// seam) and returns the chosen date in the short date format of platform::FormatSettings, or
/// "Unknown" when the user cancelled.
class TTandorDate : public QDialog {
    Q_OBJECT
public:
    explicit TTandorDate(QWidget *owner = nullptr);
    ~TTandorDate() override;

    /// The module-wide initial date text, set just before the window is shown.
    static QString &initialDateText();

    /// `dest` (at most 255 characters, and at most `maxLength`) is the initial date text; the
    /// result is at most `maxLength` characters.
    QString GetDate(const QString &dest, int maxLength = 255);

    QCalendarWidget *calendar() const { return m_calendar; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void createWidgets();
    void applyCalendarColors();
    void setRoundedShape(int cornerWidth, int cornerHeight);
    void calendarActivated();
    void selectInitialDate();

    QCalendarWidget *m_calendar = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_accept = nullptr;
};

} // namespace controls

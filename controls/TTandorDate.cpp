/*
 * Shows a modal month calendar and turns the user's choice into text. GetDate stores its starting
 * text in a static string that all instances share, selects that date, runs the dialog and formats
 * the selected day, or gives "Unknown" when the result is not Accepted. Showing the window parses
 * the shared text again, so it must be set before the dialog runs. The constructor builds the
 * child widgets first, because the colouring code works on the calendar they include.
 */
#include "controls/TTandorDate.h"

#include "platform/core/FormatSettings.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/ModalDriver.h"
#include "resources/Bitmaps.h"

#include <QCalendarWidget>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>

#include <algorithm>

namespace controls {

namespace {

constexpr int windowWidth = 220;
constexpr int windowHeight = 228;
constexpr QRgb titleBackground = 0xFF2F7DBB; // red 47, green 125, blue 187
constexpr QRgb trailingDays = 0xFFC0C0C0;    // silver

} // namespace

// Created on the first call and returned by reference, so GetDate can assign to it. A second
// instance overwrites the text of the first.
QString &TTandorDate::initialDateText() {
    static QString text;
    return text;
}

TTandorDate::TTandorDate(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TandorDate"));
    setWindowTitle(QStringLiteral("Tandor Calendario"));
    setFixedSize(windowWidth, windowHeight);
    // Must come after setFixedSize and before applyCalendarColors, which dereferences m_calendar.
    // The rounding below uses the fixed size: 220 / 10 and 228 / 10 both give 22 in integer
    // division.
    createWidgets();
    // On creation: corner ellipses of a tenth of the size; the colours of the calendar.
    setRoundedShape(width() / 10, height() / 10);
    applyCalendarColors();
    // The primary screen can be null, in which case the window keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TTandorDate::~TTandorDate() = default;

void TTandorDate::createWidgets() {
    m_close = new QPushButton(QStringLiteral("X"), this);
    m_close->setObjectName(QStringLiteral("BtnCerrar"));
    m_close->setFlat(true);
    m_close->setGeometry(194, 4, 17, 17);
    QFont bold = m_close->font();
    bold.setBold(true);
    m_close->setFont(bold);
    // Push buttons in a dialog are auto-default, so without this "X" could take over the Enter key
    // from "&Aceptar".
    m_close->setAutoDefault(false);
    m_close->setFocusPolicy(Qt::NoFocus);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("MonthCalendar"));
    m_calendar->setGeometry(8, 31, 204, 158);
    m_calendar->setFont(bold);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    // Qt emits activated on a double click or Enter on a day, not on a single click, which only
    // moves the selection.
    connect(m_calendar, &QCalendarWidget::activated, this, &TTandorDate::calendarActivated);

    m_accept = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_accept->setObjectName(QStringLiteral("BtnAceptar"));
    m_accept->setGeometry(72, 195, 75, 25);
    m_accept->setDefault(true);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
}

void TTandorDate::applyCalendarColors() {
    using platform::ColorValue;
    // The calendar draws with our palette only (no style theme colours).
    QPalette palette = m_calendar->palette();
    palette.setColor(QPalette::Window,
                     ColorValue::toQColor(ColorValue::system(ColorValue::Window)));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, Qt::white);
    const QColor text = ColorValue::toQColor(ColorValue::system(ColorValue::WindowText));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    // Days of the neighbouring months are drawn in the disabled text colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(trailingDays));
    palette.setColor(QPalette::Highlight, QColor(titleBackground));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    m_calendar->setPalette(palette);

    // The table is an internal child of QCalendarWidget, found by Qt's object name. If the name
    // does not match, this step is skipped and the rest still applies.
    if (auto *view =
            m_calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview")))
        view->setPalette(palette);
    QTextCharFormat header;
    header.setForeground(text);
    header.setBackground(Qt::white);
    header.setFontWeight(QFont::Normal);
    // pointSizeF gives -1 for a font sized in pixels, so the floor matters: -1 - 1.5 becomes 6.0,
    // while a 9-point font gives 7.5.
    header.setFontPointSize(std::max(6.0, m_calendar->font().pointSizeF() - 1.5));
    m_calendar->setHeaderTextFormat(header);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    // Day names in the regular weight, so the short names fit the 29-pixel columns.
    QTextCharFormat weekday;
    weekday.setForeground(text);
    weekday.setFontWeight(QFont::Normal);
    weekday.setFontPointSize(std::max(6.0, m_calendar->font().pointSizeF() - 1.5));
    // Qt uses a weekday's format for the dates in its column too, and draws weekends in red by
    // default. Including Saturday and Sunday gives them the same text colour as the other days.
    for (Qt::DayOfWeek d : {Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday, Qt::Friday,
                            Qt::Saturday, Qt::Sunday})
        m_calendar->setWeekdayTextFormat(d, weekday);

    // The title: month and year in white on the suite's blue.
    if (auto *bar = m_calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
        QPalette title = bar->palette();
        title.setColor(QPalette::Window, QColor(titleBackground));
        title.setColor(QPalette::Button, QColor(titleBackground));
        title.setColor(QPalette::ButtonText, Qt::white);
        title.setColor(QPalette::WindowText, Qt::white);
        title.setColor(QPalette::Text, Qt::white);
        bar->setPalette(title);
        bar->setAutoFillBackground(true);
        for (QToolButton *b : bar->findChildren<QToolButton *>()) {
            b->setPalette(title);
            b->setAutoRaise(true);
        }
    }
}

// The arguments are the full axes of the corner ellipse, while addRoundedRect takes radii, hence
// the halving: 17 gives 8.5. The mask is built from the current rect, so a change of size needs a
// new call. Pixels outside the mask are neither drawn nor clickable.
void TTandorDate::setRoundedShape(int cornerWidth, int cornerHeight) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerWidth / 2.0, cornerHeight / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Text that does not parse to a valid date selects today, so the calendar has a usable selection
// in either case.
void TTandorDate::selectInitialDate() {
    const std::optional<QDate> date =
        platform::FormatSettings::global().tryStrToDate(initialDateText());
    m_calendar->setSelectedDate(date && date->isValid() ? *date : QDate::currentDate());
}

// Replaces the constructor's 22-pixel corners with 17-pixel ones and selects the initial date
// again. A window shown a second time therefore drops the earlier choice.
void TTandorDate::showEvent(QShowEvent *event) {
    setRoundedShape(17, 17);
    selectInitialDate();
    QDialog::showEvent(event);
}

void TTandorDate::paintEvent(QPaintEvent *event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0,
                       resources::Bitmaps::picture(QStringLiteral("fondo_calendario"), size()));
}

// Goes through the button instead of calling accept(), so both ways of confirming follow the same
// signal.
void TTandorDate::calendarActivated() {
    m_accept->click();
}

QString TTandorDate::GetDate(const QString &dest, int maxLength) {
    // The clamp to 0 matters because QString::left returns the whole string for a negative length.
    // A maxLength of 300 gives 255, and -1 gives 0.
    const int bound = std::max(0, std::min(maxLength, 255));
    initialDateText() = dest.left(bound);
    // Selected here too, so a driver that does not show the window sees the date.
    selectInitialDate();
    const int result = platform::runModal(*this);
    QString text = result == QDialog::Accepted
                       ? platform::FormatSettings::global().dateToStr(m_calendar->selectedDate())
                       : QStringLiteral("Unknown");
    // Only maxLength bounds the result, not the 255 used for the input. The cut applies to
    // "Unknown" as well: a maxLength of 5 returns "Unkno".
    return text.left(std::max(0, maxLength));
}

} // namespace controls

/*
 * Exercises the date button and its calendar window by scripting the user's part of the modal
 * dialog. A click on the button opens the calendar on the bound field's date, or on the button's
 * own text when no field is bound; the outcome goes to fecha and, if the dataset can take it, to
 * the field. The global format settings decide how dates are read and written, so they are set
 * again before each test. The calendar window is also tested alone, for its layout and for the
 * text GetDate returns.
 */
#include "controls/TKsFecha.h"
#include "controls/TTandorDate.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "tests/platform/ui/ScriptedDriver.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using controls::TKsFecha;
using controls::TTandorDate;
using namespace platform;

// The user's part in the calendar: records the date it opened on, then picks `pick` and accepts
// (or cancels when `pick` is invalid).
struct CalendarUser {
    // Overwritten at each opening, so a test must compare it before the next click.
    QDate openedOn;
    // A default QDate is invalid, so a CalendarUser whose pick is left unset cancels. The script
    // reads it when the window opens, not when it is installed.
    QDate pick;
    int shown = 0;

    // The script captures this object by address, so the CalendarUser must stay alive and in place
    // for as long as the driver may open the calendar.
    void install(ScriptedDriver &driver) {
        driver.scripts["TandorDate"] = [this](QDialog &d) {
            ++shown;
            d.show();
            auto *calendar = d.findChild<QCalendarWidget *>("MonthCalendar");
            // Read before the pick is applied, otherwise it would report the chosen day instead of
            // the one the window opened on.
            openedOn = calendar->selectedDate();
            if (!pick.isValid()) {
                QTest::mouseClick(d.findChild<QPushButton *>("BtnCerrar"), Qt::LeftButton);
                // The click has already closed the dialog, so its result is what the caller would
                // get from running it.
                return d.result();
            }
            calendar->setSelectedDate(pick);
            QTest::mouseClick(d.findChild<QPushButton *>("BtnAceptar"), Qt::LeftButton);
            return d.result();
        };
    }
};

class TstKsFecha : public QObject {
    Q_OBJECT

    DataSet *ds = nullptr;
    // Rebuilt with the dataset for each test, so edits, auto-edit changes and unposted records
    // don't reach the next one.
    DataSource *src = nullptr;

private slots:
    void init() {
        // These settings are global and blankFormatBecomesDayMonthYear changes them, so they must
        // be restored here rather than once for the class. The lower-case "mm" stands for the
        // month: 3 February 2024 is "03/02/2024".
        FormatSettings::global().shortDateFormat = "dd/mm/yyyy";
        FormatSettings::global().dateSeparator = '/';
        ds = new DataSet("SClntGnNotas");
        ds->AddField("FEC_TEXT", FieldType::String, 10);
        ds->AddField("FEC_ALER", FieldType::DateTime);
        ds->CreateDataSet();
        ds->Append();
        ds->FieldByName("FEC_TEXT").SetAsString("03/02/2024");
        // Both fields hold the same day, which lets chosenDateWritten expect one opening date for
        // either field type. Qt turns the null time into midnight when the date is valid.
        ds->FieldByName("FEC_ALER").SetAsDateTime(QDateTime(QDate(2024, 2, 3), QTime()));
        ds->Post();
        src = new DataSource;
        src->SetDataSet(ds);
    }
    void cleanup() {
        // The source goes first because it still refers to the dataset.
        delete src;
        delete ds;
    }

    void calendarWindow() {
        TTandorDate w;
        QCOMPARE(w.size(), QSize(220, 228));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.windowTitle(), QString("Tandor Calendario"));
        QCOMPARE(w.calendar()->geometry(), QRect(8, 31, 204, 158));
        QVERIFY(w.calendar()->font().bold());
        auto *close = w.findChild<QPushButton *>("BtnCerrar");
        QCOMPARE(close->geometry(), QRect(194, 4, 17, 17));
        QCOMPARE(close->text(), QString("X"));
        auto *ok = w.findChild<QPushButton *>("BtnAceptar");
        QCOMPARE(ok->geometry(), QRect(72, 195, 75, 25));
        QCOMPARE(ok->text(), QString("&Aceptar"));
        QVERIFY(ok->isDefault());
        // Rounded: the corners are outside the window's shape.
        QVERIFY(!w.mask().isEmpty());
        QVERIFY(!w.mask().contains(QPoint(0, 0)));
        // The point (110, 114) is the middle of the 220 by 228 window, so the mask must keep it
        // while dropping the corner.
        QVERIFY(w.mask().contains(QPoint(110, 114)));
        QCOMPARE(w.calendar()->palette().color(QPalette::Disabled, QPalette::Text),
                 QColor(192, 192, 192));
    }

    // A double click on a day (the calendar's activation) accepts; "X" cancels.
    void getDate_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QDate>("openedOn");
        QTest::addColumn<QString>("result");
        // The third row's text cannot be read as a date, so the calendar opens on today and
        // accepting returns today in the short format.
        QTest::newRow("accepted") << "15/03/2025" << true << QDate(2025, 3, 15) << "15/03/2025";
        QTest::newRow("cancelled") << "15/03/2025" << false << QDate(2025, 3, 15) << "Unknown";
        QTest::newRow("not a date") << "2025-31-31" << true << QDate::currentDate()
                                    << FormatSettings::global().dateToStr(QDate::currentDate());
    }
    void getDate() {
        QFETCH(QString, initial);
        QFETCH(bool, accept);
        QFETCH(QDate, openedOn);
        QFETCH(QString, result);
        ScriptedDriver driver;
        QDate seen;
        driver.scripts["TandorDate"] = [&](QDialog &d) {
            d.show();
            auto *calendar = d.findChild<QCalendarWidget *>("MonthCalendar");
            seen = calendar->selectedDate();
            // Emitting activated stands in for the double click, which spares the test from
            // finding the day's cell on screen.
            if (accept)
                emit calendar->activated(calendar->selectedDate());
            else
                QTest::mouseClick(d.findChild<QPushButton *>("BtnCerrar"), Qt::LeftButton);
            return d.result();
        };
        TTandorDate w;
        QCOMPARE(w.GetDate(initial), result);
        QCOMPARE(seen, openedOn);
        // The text is reached through the class, not the window: GetDate leaves the last initial
        // text there for any calendar window to read.
        QCOMPARE(TTandorDate::initialDateText(), initial);
        // The second argument limits the length of the result: "15/03/2025" becomes "15/03", and a
        // cancelled "Unknown" becomes "Unkno". The script runs a second time for this call.
        QCOMPARE(w.GetDate(initial, 5), result.left(5));
    }

    // Cancelling leaves the field alone and sets Fecha to "Unknown"; the next click opens on
    // today's date.
    void cancelThenToday() {
        ScriptedDriver driver;
        CalendarUser user;
        user.install(driver);
        TKsFecha button;
        button.setFecha("03/02/2024");
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(user.openedOn, QDate(2024, 2, 3));
        QCOMPARE(button.fecha(), QString("Unknown"));
        QTest::mouseClick(&button, Qt::LeftButton);
        // "Unknown" left by the first cancel is not a date, which is why the same button now opens
        // on today.
        QCOMPARE(user.openedOn, QDate::currentDate());
        QCOMPARE(user.shown, 2);

        button.setDataSource(src);
        button.setDatField("FEC_TEXT");
        QTest::mouseClick(&button, Qt::LeftButton);
        // Once a field is bound its value wins over fecha, which still holds "Unknown" from the
        // previous click.
        QCOMPARE(user.openedOn, QDate(2024, 2, 3));
        QCOMPARE(ds->FieldByName("FEC_TEXT").AsString(), QString("03/02/2024"));
        // Browse shows that a cancelled calendar does not even put the dataset into edit mode.
        QCOMPARE(ds->State(), DataSetState::Browse);
    }

    // The chosen date reaches the field in the short date format, before the form's own click
    // handler runs.
    void chosenDateWritten_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("text field") << "FEC_TEXT";
        QTest::newRow("date field") << "FEC_ALER";
    }
    void chosenDateWritten() {
        QFETCH(QString, field);
        ScriptedDriver driver;
        CalendarUser user;
        user.pick = QDate(2026, 12, 24);
        user.install(driver);
        TKsFecha button;
        button.setDataSource(src);
        button.setDatField(field);
        // Filled by a handler connected from outside the button, as a form would do. If the button
        // wrote the field after its clicked signal, this would hold the old date.
        QString seenByForm;
        connect(&button, &QToolButton::clicked, this,
                [&] { seenByForm = ds->FieldByName(field).AsString(); });
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(user.openedOn, QDate(2024, 2, 3));
        // The date is written but not posted: auto-edit opened the record, and saving it is left
        // to the user.
        QCOMPARE(ds->State(), DataSetState::Edit);
        QCOMPARE(button.fecha(), QString("24/12/2026"));
        // The date field is compared as a date, so this check doesn't depend on how a DateTime is
        // turned into text.
        if (field == "FEC_ALER")
            QCOMPARE(ds->FieldByName(field).AsDateTime().date(), QDate(2026, 12, 24));
        else
            QCOMPARE(ds->FieldByName(field).AsString(), QString("24/12/2026"));
        QVERIFY(!seenByForm.isEmpty());
        QCOMPARE(seenByForm, ds->FieldByName(field).AsString());
    }

    void unparsableFieldOpensToday() {
        // Replaces the field's text with a word that is no date and posts it, so the button meets
        // it as an ordinary stored value.
        ds->Edit();
        ds->FieldByName("FEC_TEXT").SetAsString("mañana");
        ds->Post();
        ScriptedDriver driver;
        CalendarUser user;
        user.install(driver);
        TKsFecha button;
        button.setDataSource(src);
        button.setDatField("FEC_TEXT");
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(user.openedOn, QDate::currentDate());
    }

    // Without automatic editing only an inserting dataset takes the date.
    void autoEditOff_data() {
        QTest::addColumn<bool>("inserting");
        QTest::newRow("browsing") << false;
        QTest::newRow("inserting") << true;
    }
    void autoEditOff() {
        QFETCH(bool, inserting);
        // With auto-edit off the source won't move a browsing dataset into edit mode, so the
        // button has no record open for writing. An insert begun beforehand is already open and
        // takes the date.
        src->SetAutoEdit(false);
        if (inserting)
            ds->Insert();
        ScriptedDriver driver;
        CalendarUser user;
        user.pick = QDate(2026, 1, 5);
        user.install(driver);
        TKsFecha button;
        button.setDataSource(src);
        button.setDatField("FEC_TEXT");
        QTest::mouseClick(&button, Qt::LeftButton);
        // The button keeps the chosen date in both cases, even when the field refuses it.
        QCOMPARE(button.fecha(), QString("05/01/2026"));
        QCOMPARE(ds->State(), inserting ? DataSetState::Insert : DataSetState::Browse);
        // In the browsing row the stored 3 February stays; in the inserting row the new record's
        // empty field gets "05/01/2026".
        QCOMPARE(ds->FieldByName("FEC_TEXT").AsString(),
                 inserting ? QString("05/01/2026") : QString("03/02/2024"));
    }

    void blankFormatBecomesDayMonthYear() {
        // Two spaces rather than an empty string, so a check for emptiness alone would not be
        // enough to pass.
        FormatSettings::global().shortDateFormat = "  ";
        ScriptedDriver driver;
        CalendarUser user;
        user.pick = QDate(2026, 7, 9);
        user.install(driver);
        TKsFecha button;
        QTest::mouseClick(&button, Qt::LeftButton);
        // The click repairs the global setting itself, so other users of the format see the new
        // value too. 9 July 2026 then reads "09/07/2026", day first and zero-padded.
        QCOMPARE(FormatSettings::global().shortDateFormat, QString("dd/MM/yyyy"));
        QCOMPARE(button.fecha(), QString("09/07/2026"));
    }
};

QTEST_MAIN(TstKsFecha)
#include "tst_ksfecha.moc"

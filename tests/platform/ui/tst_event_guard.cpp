// The guard around event handlers: an error escaping a handler that a real widget's signal
// calls reaches the application's exception handler with its message and class, and the event
// loop goes on; without a handler it is shown in a message box; a silent abort shows nothing.
#include "ScriptedDriver.h"

#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBCheckBox.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

using namespace platform;

namespace {

/// What the application's exception handler received.
struct Seen {
    QString message;
    QString className;
};

/// A form with one button whose click handler, run inside the application's guard, raises
/// what `raise` raises; `clicks` counts the handler's runs.
class Form : public QWidget {
public:
    Form(Application &app, std::function<void()> raise) : m_raise(std::move(raise)) {
        auto *layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("Eliminar"), this);
        button->setObjectName(QStringLiteral("BtnEliminar"));
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, &app] {
            app.guard([this] {
                ++clicks;
                m_raise();
            });
        });
    }
    QPushButton *button = nullptr;
    int clicks = 0;

private:
    std::function<void()> m_raise;
};

} // namespace

class TstEventGuard : public QObject {
    Q_OBJECT

private slots:
    void clickErrorReachesHandler_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("className");
        QTest::newRow("database error") << 0 << "KGNZELTO0004: el grupo tiene endpoints"
                                        << "EDatabaseError";
        QTest::newRow("general error") << 1 << "Sin conexión"
                                       << "Exception";
        QTest::newRow("standard error") << 2 << "disk full"
                                        << "";
        QTest::newRow("anything else") << 3 << "Unknown error"
                                       << "Exception";
    }
    void clickErrorReachesHandler() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, className);
        Application app;
        QList<Seen> seen;
        app.setExceptionHandler([&](const std::exception &e) {
            const auto *ours = dynamic_cast<const Exception *>(&e);
            seen.append(
                {exceptionMessage(e), ours ? QString::fromLatin1(ours->className()) : QString()});
        });
        Form form(app, [&] {
            switch (kind) {
            case 0:
                throw DatabaseError(message);
            case 1:
                throw Exception(message);
            case 2:
                throw std::runtime_error(message.toStdString());
            default:
                throw 42;
            }
        });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.button, Qt::LeftButton);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].message, message);
        QCOMPARE(seen[0].className, className);
        // The event loop goes on: the next click runs the handler again.
        QTest::mouseClick(form.button, Qt::LeftButton);
        QCOMPARE(form.clicks, 2);
        QCOMPARE(seen.size(), 2);
    }

    // Without a handler of its own, the application shows the error: its title as caption, a
    // full stop after a message that ends without punctuation, one OK button.
    void withoutHandlerTheErrorIsShown() {
        ScriptedDriver driver;
        Application app;
        app.setTitle(QStringLiteral("Catálogo APIS por Demanda"));
        Form form(app, [] { throw DatabaseError(QStringLiteral("Registro bloqueado")); });
        QTest::mouseClick(form.button, Qt::LeftButton);
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].text, QStringLiteral("Registro bloqueado."));
        QCOMPARE(driver.boxes[0].caption, QStringLiteral("Catálogo APIS por Demanda"));
        QCOMPARE(driver.boxes[0].icon, MessageIcon::Error);
        QCOMPARE(driver.boxes[0].buttons, QList<MessageButton>{MessageButton::Ok});
    }

    // A silent abort ends the handler and shows nothing, handler or not.
    void abortIsSilent() {
        ScriptedDriver driver;
        Application app;
        Form form(app, [] { throw Abort(); });
        QTest::mouseClick(form.button, Qt::LeftButton);
        QCOMPARE(form.clicks, 1);
        QVERIFY(driver.boxes.isEmpty());
        int handled = 0;
        app.setExceptionHandler([&](const std::exception &) { ++handled; });
        QTest::mouseClick(form.button, Qt::LeftButton);
        QCOMPARE(handled, 0);
    }

    // A data-aware check box clicked while its dataset refuses to edit: the dataset's message
    // reaches the handler, the box keeps its state and the record stays unchanged.
    void dataControlClickErrorReachesHandler() {
        DataSet ds(QStringLiteral("SClntGnGiapi"));
        ds.AddField(QStringLiteral("IND_ACTI"), FieldType::String, 1);
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName(QStringLiteral("IND_ACTI")).SetAsString(QStringLiteral("A"));
        ds.Post();
        ds.BeforeEdit = [](DataSet &) {
            throw DatabaseError(QStringLiteral("KGNZELTO0001: registro bloqueado"));
        };
        DataSource src;
        src.SetDataSet(&ds);
        Application app;
        QStringList errors;
        app.setExceptionHandler([&](const std::exception &e) { errors << exceptionMessage(e); });
        DBCheckBox box;
        box.setText(QStringLiteral("Activo"));
        box.setValueChecked(QStringLiteral("A"));
        box.setValueUnchecked(QStringLiteral("I"));
        box.setDataSource(&src);
        box.setDataField(QStringLiteral("IND_ACTI"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(box.isChecked());
        QTest::mouseClick(&box, Qt::LeftButton);
        QCOMPARE(errors, QStringList{QStringLiteral("KGNZELTO0001: registro bloqueado")});
        QVERIFY(box.isChecked());
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(ds.FieldByName(QStringLiteral("IND_ACTI")).AsString(), QStringLiteral("A"));
    }
};

QTEST_MAIN(TstEventGuard)
#include "tst_event_guard.moc"

/*
 * Lays out the result of a send in a modal-style dialog, built completely in the constructor from
 * top to bottom: a status line, the earlier requests, then a splitter with the headers above the
 * body. The last step of the result is taken as the endpoint's own request and the steps before it
 * as its dependencies. The texts are copied into the widgets, so the result need not outlive the
 * constructor.
 */
#include "TDlgResultadoEnvio.h"

#include "CatalogEditors_p.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace catalog {

namespace {

// One decimal, with a point: 12.34 gives "12.3 ms".
QString milliseconds(double ms) {
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', 1);
}

/// The body as text: JSON indented, anything else as UTF-8.
QString bodyText(const QByteArray &body) {
    // An empty body does not parse as JSON and so comes out as an empty text. Indented JSON is
    // written anew by Qt, so spacing and key order can differ from what was received.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && !doc.isNull())
        return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
    return QString::fromUtf8(body);
}

QPlainTextEdit *readOnlyMemo(QWidget *parent, const char *name) {
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    // Long lines scroll sideways, which keeps the indentation of the JSON readable.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    return memo;
}

} // namespace

TDlgResultadoEnvio::TDlgResultadoEnvio(const SendResult &result, QWidget *parent)
    : QDialog(parent) {
    editors::setUpDialog(*this, "DlgResultadoEnvio", QStringLiteral("Resultado del Envío"), 560,
                         420);
    auto *v = new QVBoxLayout(this);

    // Null when nothing was sent; the status line then falls back to POST and an empty address.
    const SentRequest *own = result.steps.isEmpty() ? nullptr : &result.steps.constLast();
    LblEstado = new QLabel(this);
    LblEstado->setObjectName(QStringLiteral("LblEstado"));
    // Keeps Qt from rendering an address that looks like markup as rich text.
    LblEstado->setTextFormat(Qt::PlainText);
    LblEstado->setText(
        QStringLiteral("%1 %2  ->  Estado %3 en %4")
            .arg(own ? own->method : QStringLiteral("POST"), own ? own->url : QString())
            .arg(result.status)
            .arg(milliseconds(result.milliseconds)));
    LblEstado->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(LblEstado);

    // The dependencies sent first, one line each, when there are any.
    MemoPasos = readOnlyMemo(this, "MemoPasos");
    QStringList steps;
    // Stops before the last step, which the status line shows: of three steps, 0 and 1 are listed.
    for (qsizetype i = 0; i + 1 < result.steps.size(); ++i) {
        const SentRequest &s = result.steps.at(i);
        steps << QStringLiteral("%1 (%2): %3 %4 -> %5 en %6")
                     .arg(QString::number(s.endpoint), s.name, s.method, s.url)
                     .arg(s.status)
                     .arg(milliseconds(s.milliseconds));
    }
    MemoPasos->setPlainText(steps.join(u'\n'));
    MemoPasos->setVisible(!steps.isEmpty());
    // About four lines; a longer list scrolls, leaving the height to the answer.
    MemoPasos->setMaximumHeight(MemoPasos->fontMetrics().lineSpacing() * 4 + 12);
    v->addWidget(MemoPasos);

    auto *split = new QSplitter(Qt::Vertical, this);
    GrdHeaders = new QTableWidget(int(result.headers.size()), 2, split);
    GrdHeaders->setObjectName(QStringLiteral("GrdHeaders"));
    GrdHeaders->setHorizontalHeaderLabels({QStringLiteral("Header"), QStringLiteral("Valor")});
    GrdHeaders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GrdHeaders->verticalHeader()->hide();
    GrdHeaders->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < result.headers.size(); ++r) {
        GrdHeaders->setItem(r, 0, new QTableWidgetItem(result.headers.at(r).first));
        GrdHeaders->setItem(r, 1, new QTableWidgetItem(result.headers.at(r).second));
    }
    GrdHeaders->resizeColumnToContents(0);
    MemoBody = readOnlyMemo(split, "MemoBody");
    MemoBody->setPlainText(bodyText(result.body));
    // Index 1 is the body memo, because the header grid was created first as a child of the
    // splitter.
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("BtnCerrar"));
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Cerrar"));
    // Close has the reject role in Qt, so pressing it emits rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

} // namespace catalog

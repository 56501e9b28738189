// The suite's notes print library: PImprimirNota reads the notes the notes window lists, through
// the window's own connection and command text, writes them to a PDF and opens it with the
// desktop's viewer.
#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "suite/SuiteVersion.h"

#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/TextUtils.h"
#include "platform/db/Field.h"

#include <QDesktopServices>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>

// Defines the version record of "libWlxNota.so"; a second use of the macro in this library would
// define the same symbol twice.
GN_SUITE_VERSION_INFO("Impresión de notas", "WlxNota");

namespace {

QString textOf(const char16_t *s) {
    return s ? QString::fromUtf16(s) : QString();
}

// Gives a column as printable text. A missing column and a null value both give an empty string,
// so callers test only for emptiness. Dates follow the global format settings; other types are
// trimmed, which drops the padding of fixed-width columns.
QString fieldText(const platform::DataSet &ds, const char *name) {
    const platform::Field *f = ds.FindField(QString::fromLatin1(name));
    if (!f || f->IsNull())
        return QString();
    if (f->DataType() == platform::FieldType::DateTime)
        return platform::FormatSettings::global().dateTimeToStr(f->AsDateTime());
    return platform::trim(f->AsString());
}

QString priorityText(const QString &code) {
    if (code == QLatin1String("0"))
        return QStringLiteral("Alta");
    if (code == QLatin1String("1"))
        return QStringLiteral("Media");
    if (code == QLatin1String("2"))
        return QStringLiteral("Baja");
    // An unknown code leaves the "Prioridad:" label on the page with nothing after it.
    return QString();
}

/// Writes the notes of `ds` to `file`, one block per note, new pages as needed.
void writePdf(platform::DataSet &ds, const QString &file, const QString &title,
              const QString &user) {
    QPdfWriter pdf(file);
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("WlxNota"));
    // Page size and resolution must be set before the painter begins, since it takes its
    // coordinates from them.
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(96);
    // Declared after the writer and so destroyed before it: painting ends first, and the file is
    // complete when this function returns.
    QPainter p(&pdf);
    // At 96 units per inch, the 40 unit inset is about 10.6 mm on each side.
    const QRect page = p.viewport().adjusted(40, 40, -40, -40);
    QFont normal(QStringLiteral("DejaVu Sans"), 10);
    QFont bold = normal;
    bold.setBold(true);
    QFont heading = bold;
    heading.setPointSize(14);
    int y = page.top();
    // Prints one wrapped paragraph at y and moves y below it. It measures first, because the
    // height depends on the font and the wrapping.
    auto line = [&](const QString &t, const QFont &font) {
        p.setFont(font);
        const QRect r =
            p.boundingRect(QRect(page.left(), y, page.width(), page.height()), Qt::TextWordWrap, t);
        // With the bottom at 1000, a text 30 high at y = 980 would reach 1010, so it starts at the
        // top of a new page. The measured height stays valid there because the width is the same.
        if (y + r.height() > page.bottom()) {
            pdf.newPage();
            y = page.top();
        }
        p.drawText(QRect(page.left(), y, page.width(), r.height()), Qt::TextWordWrap, t);
        y += r.height() + 2;
    };
    line(title, heading);
    line(QStringLiteral("Usuario: %1    Impreso: %2")
             .arg(user,
                  platform::FormatSettings::global().dateTimeToStr(QDateTime::currentDateTime())),
         normal);
    y += 8;
    if (ds.IsEmpty())
        line(QStringLiteral("No hay notas."), normal);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        line(QStringLiteral("%1. %2").arg(fieldText(ds, "RMT_NOTA"), fieldText(ds, "TEM_NOTA")),
             bold);
        QStringList facts{QStringLiteral("Fecha: ") + fieldText(ds, "FEC_NOTA"),
                          QStringLiteral("Autor: ") + fieldText(ds, "USU_NOTA")};
        // The alert date and priority are printed only for notes whose flag is exactly "S".
        if (fieldText(ds, "ALE_NOTA") == QLatin1String("S"))
            facts << QStringLiteral("Alerta: ") + fieldText(ds, "FEC_ALER")
                  << QStringLiteral("Prioridad: ") + priorityText(fieldText(ds, "PRI_ALER"));
        line(facts.join(QStringLiteral("    ")), normal);
        // Reads DES_NOT1 to DES_NOT5. Empty ones are skipped without renumbering: if only the
        // first and third have text, the page shows "1:" and "3:". The text is substituted last,
        // so a percent sign in it is harmless to the numbering.
        for (int i = 1; i <= 5; ++i) {
            const QString l = fieldText(ds, QStringLiteral("DES_NOT%1").arg(i).toLatin1());
            if (!l.isEmpty())
                line(QStringLiteral("%1: %2").arg(i).arg(l), normal);
        }
        const QString memo = fieldText(ds, "LIT_NOTA");
        if (!memo.isEmpty())
            line(memo, normal);
        y += 10;
    }
}

} // namespace

/// The notes window's print hook: main window id, the connection of its notes dataset, then the
/// user, form, key field, key value, alias and the notes' command text.
extern "C" __attribute__((visibility("default"))) void
PImprimirNota(quintptr window, void *server, const char16_t *user, const char16_t *form,
              const char16_t *field, const char16_t *value, const char16_t *alias,
              const char16_t *commandText) {
    Q_UNUSED(window);
    Q_UNUSED(alias);
    try {
        // The cast is unchecked: the caller must pass a pointer to this very type, and the
        // connection must outlive the call. It is borrowed, not owned.
        auto *connection = static_cast<remote::DCOMConnection *>(server);
        if (!connection)
            return;
        remote::SClientDataSet ds(QStringLiteral("QryImprimir"));
        ds.SetRemoteServer(connection);
        ds.SetProviderName(QStringLiteral("DtsPGnNotas"));
        ds.SetCommandText(textOf(commandText));
        const QString u = textOf(user), f = textOf(form), k = textOf(field), v = textOf(value);
        // The filter values go to the query in upper case, while the title further down keeps the
        // caller's spelling.
        const std::pair<const char *, QString> params[] = {{"PST_FOR_NOTA", f.toUpper()},
                                                           {"PST_USU_NOTA", u.toUpper()},
                                                           {"PST_CAM_NOTA", k.toUpper()},
                                                           {"PST_CON_CAMP", v.toUpper()},
                                                           {"PST_TIP_ALER", QStringLiteral("G")}};
        for (const auto &[name, text] : params)
            ds.Params()
                .CreateParam(platform::FieldType::String, QString::fromLatin1(name))
                .SetAsString(text);
        // Opened before the temporary file is created, so a query that throws leaves no file
        // behind.
        ds.Open();
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("notas-XXXXXX.pdf")));
        // The viewer reads the file after this function has returned, so it must survive the
        // QTemporaryFile object.
        file.setAutoRemove(false);
        // Opening is what creates the file and replaces XXXXXX with a unique part, so the name is
        // read only afterwards.
        if (!file.open())
            return;
        const QString path = file.fileName();
        // The PDF writer opens the path by itself, so this handle is released first.
        file.close();
        QString title = QStringLiteral("Notas de ") + f;
        // Form "Clientes", field "Codigo" and value "12" give "Notas de Clientes - Codigo 12";
        // without a field only the form is named.
        if (!k.isEmpty())
            title += QStringLiteral(" - %1 %2").arg(k, v);
        writePdf(ds, path, title, u);
        ds.Close();
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    } catch (const std::exception &e) {
        // Nothing crosses the library's border.
        std::fprintf(stderr, "WlxNota: %s\n", qPrintable(platform::exceptionMessage(e)));
    }
}

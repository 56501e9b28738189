/*
 * Gives client forms a set of largely independent helpers, most of them static. The remote calls
 * form one chain: the ExecRemoteFunction variants pass to the overload that takes a connection,
 * which obtains the dispatch interface and hands over to the overload that packs the arguments,
 * invokes "Generic" and unpacks the reply. Platform exceptions along that chain become result 1
 * and a text, so callers check the result instead of catching. The option dialog is built, run and
 * destroyed within one call, and the export helpers pass on to a registry kept elsewhere.
 */
#include "framework/TFrmCliAncestro.h"

#include "framework/AppServerDispatch.h"
#include "framework/TKDatasetToExportList.h"
#include "platform/core/Exception.h"
#include "platform/core/TextUtils.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/PropertyByName.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace framework {

namespace {

// Doubles inner quotes before adding the outer ones: O'Brien becomes 'O''Brien'.
QString quotedStr(const QString &s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QFont formFont() {
    const QString tahoma = QStringLiteral("Tahoma");
    QFont font = QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive)
                     ? QFont(tahoma)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Applies to either font, so a form has the same point size with or without Tahoma.
    font.setPointSize(8);
    return font;
}

// The toolkit's Copy: a start below 1 counts as 1 (the length is kept), a length of 0 or less
// gives an empty text.
QString copyText(const QString &s, qsizetype start, qsizetype length) {
    // For example, start -1 and length 3 on "abcdef" give "abc", not a shorter piece.
    if (start < 1)
        start = 1;
    // Positions count from 1, so start equal to the size still yields the last character. A length
    // past the end is cut off by mid.
    if (length <= 0 || start > s.size())
        return QString();
    return s.mid(start - 1, length);
}

// The radio group of the option dialog: its items are laid out evenly below the caption, as
// the toolkit's radio group does.
void layoutRadioGroup(QGroupBox &group, const QList<QRadioButton *> &items) {
    // Also keeps the division below from dividing by zero.
    if (items.isEmpty())
        return;
    const int top = group.fontMetrics().height();
    // With three items, a group 84 high and a font height of 13, each item gets (84 - 13 - 4) / 3
    // = 22, which puts them at 13, 35 and 57.
    const int itemHeight = (group.height() - top - 4) / static_cast<int>(items.size());
    for (int i = 0; i < items.size(); ++i)
        items[i]->setGeometry(8, top + i * itemHeight, std::max(group.width() - 16, 0),
                              std::max(itemHeight, 1));
}

} // namespace

TFrmCliAncestro::TFrmCliAncestro(QWidget *parent) : QWidget(parent) {
    setFont(formFont());
}

TFrmCliAncestro::~TFrmCliAncestro() = default;

QString TFrmCliAncestro::remoteFunctionError(const QString &functionName, const QString &message) {
    return QStringLiteral("Error al llamar la función remota ") + quotedStr(functionName) +
           QStringLiteral("\r\nError: ") + message;
}

// Resolves the connection to its dispatch interface. The other overload handles its own platform
// exceptions, so the catch here is for a null connection or a failing AppServer(); in those cases
// pDataOut stays an empty variant, not an array.
std::int32_t TFrmCliAncestro::ExecRemoteFunctionTS(RemoteServer *DCOMConn,
                                                   const QString &FunctionName,
                                                   const platform::Variant &pDataIn,
                                                   platform::Variant &pDataOut, QString &pStError) {
    pDataOut = platform::Variant();
    pStError.clear();
    try {
        // Thrown inside the try so that a null connection gets the same message format and result
        // 1 as a failed connect.
        if (!DCOMConn)
            throw platform::Exception(
                QStringLiteral("No hay conexión con el servidor de aplicaciones"));
        return ExecRemoteFunctionTS(DCOMConn->AppServer(), FunctionName, pDataIn, pDataOut,
                                    pStError);
    } catch (const platform::Exception &e) {
        // Reaching the server object (connecting) failed before any call was made.
        if (platform::trim(pStError).isEmpty())
            pStError = remoteFunctionError(FunctionName, e.message());
        return 1;
    }
}

std::int32_t TFrmCliAncestro::ExecRemoteFunctionTS(AppServerDispatch &AppServer,
                                                   const QString &FunctionName,
                                                   const platform::Variant &pDataIn,
                                                   platform::Variant &pDataOut, QString &pStError) {
    using platform::Variant;
    // Both outputs are reset before pDataIn is read, so a caller must not pass the same variant as
    // input and output.
    pDataOut = Variant();
    pStError.clear();
    // highBound() + 1 is the element count only for a low bound of 0. An input that is not an
    // array counts as no arguments.
    const int n = !pDataIn.isEmpty() && pDataIn.isArray() ? pDataIn.highBound() + 1 : 0;
    std::int32_t result = 0;
    try {
        // Bounds are inclusive, which leaves n + 1 slots: input [A, B] gives n = 2 and the request
        // [FunctionName, A, B].
        Variant request = Variant::array(0, n);
        request.set(0, Variant(FunctionName));
        for (int i = 1; i <= n; ++i)
            request.set(i, pDataIn.at(i - 1));
        // The second argument is an empty slot for the reply; it is read back from args after the
        // call.
        QList<Variant> args{request, Variant()};
        result = AppServer.Invoke(QStringLiteral("Generic"), args).toInt();
        const Variant reply = args.size() > 1 ? args.at(1) : Variant();
        // From here on the caller gets an array even if the reply is not one. If Invoke throws,
        // this line is not reached and pDataOut stays an empty variant.
        pDataOut = Variant::array(0, -1);
        if (!reply.isEmpty() && reply.isArray()) {
            // The server's text does not alter the result, which stays what Generic returned, so
            // callers look at both.
            pStError = reply.at(0).toString();
            const int h = reply.highBound();
            // A reply [text, X, Y] has h = 2 and gives an output with bounds 0 to 1 holding X and
            // Y. With h = 0 only the text came back, and the empty array above stands.
            if (h > 0) {
                Variant out = Variant::array(0, h - 1);
                for (int i = 1; i <= h; ++i)
                    out.set(i - 1, reply.at(i));
                pDataOut = out;
            }
        }
    } catch (const platform::Exception &e) {
        // A server text already taken from the reply is kept; the client-side message only fills a
        // blank one.
        if (platform::trim(pStError).isEmpty())
            pStError = remoteFunctionError(FunctionName, e.message());
        result = 1;
    }
    return result;
}

std::int32_t TFrmCliAncestro::ExecRemoteFunction(RemoteServer *DCOMConn,
                                                 const QString &FunctionName,
                                                 const platform::Variant &pDataIn,
                                                 platform::Variant &pDataOut, QString &pStError) {
    return ExecRemoteFunctionTS(DCOMConn, FunctionName, pDataIn, pDataOut, pStError);
}

std::int32_t TFrmCliAncestro::ExecRemoteFunction(const QString &FunctionName,
                                                 const platform::Variant &pDataIn,
                                                 platform::Variant &pDataOut, QString &pStError) {
    // The form's own component, not one of an embedded frame.
    auto *connection = dynamic_cast<RemoteServer *>(
        findChild<QObject *>(QStringLiteral("DCOMCnction"), Qt::FindDirectChildrenOnly));
    // A missing component, or one of another class, gives a null connection, which the called
    // overload reports as result 1 with a text.
    return ExecRemoteFunctionTS(connection, FunctionName, pDataIn, pDataOut, pStError);
}

// Builds the dialog from the inside out: the radio group grows to fit its texts, the buttons go to
// its right, and the dialog is then sized around both. The order matters because each step uses
// the final size of the one before.
int TFrmCliAncestro::InputOptionSelect(const QString &caption, const QStringList &options,
                                       int defaultIndex, const QString &groupCaption) {
    QDialog dlg(this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    dlg.setObjectName(QStringLiteral("dlgInputSelect"));
    // A window does not take its parent's font in Qt; the dialog uses the form's.
    dlg.setFont(font());
    dlg.setMinimumSize(287, 102);
    dlg.resize(287, 102);
    dlg.setWindowTitle(platform::trim(caption));
    const QFontMetrics metrics(dlg.font());
    const auto textWidth = [&metrics](const QString &text) {
        return metrics.horizontalAdvance(text);
    };

    auto *group = new QGroupBox(&dlg);
    group->setObjectName(QStringLiteral("rdgTipSele"));
    group->setGeometry(8, 8, 185, 24);
    const QString trimmedGroupCaption = platform::trim(groupCaption);
    group->setTitle(trimmedGroupCaption.isEmpty() ? QStringLiteral("Seleccione una opción")
                                                  : trimmedGroupCaption);
    if (group->width() < textWidth(group->title()) + 32)
        group->resize(textWidth(group->title()) + 32, group->height());
    if (group->width() < textWidth(dlg.windowTitle()))
        group->resize(textWidth(dlg.windowTitle()), group->height());
    auto *buttons = new QButtonGroup(group);
    QList<QRadioButton *> items;
    for (const QString &option : options) {
        auto *item = new QRadioButton(platform::trim(option), group);
        // The id is the option's index, since the item is appended only afterwards; checkedId() at
        // the end therefore returns the index directly.
        buttons->addButton(item, static_cast<int>(items.size()));
        items.append(item);
        // Each option adds 28 pixels, so three options make the group 84 high; the width only ever
        // grows, to the widest text plus 32.
        group->resize(group->width(), 28 * static_cast<int>(items.size()));
        if (group->width() < textWidth(item->text()) + 32)
            group->resize(textWidth(item->text()) + 32, group->height());
    }
    // Waits until the loop is over, as the item height depends on the final group height and the
    // number of items.
    layoutRadioGroup(*group, items);
    // An index out of range leaves nothing checked. Accepting then returns -1, which the caller
    // cannot tell from a cancelled dialog.
    if (defaultIndex >= 0 && defaultIndex < items.size())
        items[defaultIndex]->setChecked(true);

    auto *ok = new QPushButton(QStringLiteral("Aceptar"), &dlg);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setGeometry(group->x() + group->width() + 8, 8, 75, 25);
    ok->setDefault(true);
    ok->setIcon(dlg.style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), &dlg);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(ok->x(), ok->y() + ok->height() + 8, ok->width(), ok->height());
    cancel->setIcon(dlg.style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Without options there is no radio button to start the tab order, so the group box takes that
    // place.
    QWidget *first = items.isEmpty() ? static_cast<QWidget *>(group) : items.first();
    QWidget::setTabOrder(first, ok);
    QWidget::setTabOrder(ok, cancel);

    int width = dlg.width();
    int height = dlg.height();
    // Four options give 8 + 112 + 8 = 128, above the initial 102; three give 100, so the dialog
    // keeps its 102.
    if (height < group->y() + group->height() + 8)
        height = group->y() + group->height() + 8;
    // The 24 is three gaps of 8: left of the group, between group and buttons, and right of the
    // buttons. A group 185 wide needs 185 + 75 + 24 = 284, which still fits the initial 287.
    const int wanted =
        std::max(textWidth(dlg.windowTitle()) + 64, group->width() + ok->width() + 24);
    if (width < wanted)
        width = wanted;
    dlg.resize(width, height);
    dlg.setMaximumSize(width, height);

    if (platform::runModal(dlg) != QDialog::Accepted)
        return -1;
    return buttons->checkedId();
}

// Works depth first, children before the control itself. Every descendant reached gets its own
// explicit state: enabling overrides controls that were disabled one by one, and after disabling a
// tree, enabling only its container does not bring the children back.
void TFrmCliAncestro::PropagateEnable(QWidget *control, bool Value, std::int64_t aClEnabled,
                                      std::int64_t aClDisabled) {
    if (!control)
        return;
    if (platform::isWindowedControl(control)) {
        for (QWidget *child : platform::childControls(control)) {
            if (platform::isWindowedControl(child))
                PropagateEnable(child, Value, aClEnabled, aClDisabled);
            else
                child->setEnabled(Value);
        }
    }
    control->setEnabled(Value);
    const std::int64_t color = Value ? aClEnabled : aClDisabled;
    if (color != platform::ColorValue::None && platform::hasPublishedColor(control))
        platform::setPropertyByName(control, u"Color", QVariant::fromValue<qlonglong>(color));
}

void TFrmCliAncestro::PropagateEnable(const QList<QWidget *> &controls, bool Value,
                                      std::int64_t aClEnabled, std::int64_t aClDisabled) {
    for (QWidget *control : controls)
        PropagateEnable(control, Value, aClEnabled, aClDisabled);
}

// The steps depend on their order: tabs are hidden first, then the page is chosen, and only then
// does the active tab get its visibility. With HideTabs and ActivePageTabVisible both true, just
// the active page's tab remains.
void TFrmCliAncestro::SetPageControlTab(QTabWidget *aPageControl, int aPageIndex,
                                        bool ActivePageTabVisible, bool HideTabs) {
    if (!aPageControl)
        return;
    // Qt paints every widget double-buffered, so nothing is needed against flicker.
    QTabBar *bar = aPageControl->tabBar();
    if (HideTabs) {
        for (int i = 0; i < aPageControl->count(); ++i) {
            if (aPageControl->isTabVisible(i))
                aPageControl->setTabVisible(i, false);
        }
    }
    // An index out of range is ignored, and whichever page is current at this point counts as the
    // active one.
    if (aPageIndex >= 0 && aPageIndex < aPageControl->count())
        aPageControl->setCurrentIndex(aPageIndex);
    const int active = aPageControl->currentIndex();
    if (active >= 0) {
        aPageControl->setTabVisible(active, ActivePageTabVisible);
        // Hiding a tab may move the selection; the page stays the active one, as in the toolkit.
        if (aPageControl->currentIndex() != active)
            aPageControl->setCurrentIndex(active);
    }
    bool anyTab = false;
    for (int i = 0; i < aPageControl->count(); ++i)
        anyTab = anyTab || aPageControl->isTabVisible(i);
    // The whole bar goes when no tab is left in it, and comes back on a later call that finds a
    // visible tab.
    bar->setVisible(anyTab);
}

// Only the size of aParent is used, while move() works in the coordinates of the control's real
// parent, so the result is centred when the two are the same widget. A control wider than aParent
// gets a negative left: 100 / 2 - 160 / 2 = -30.
void TFrmCliAncestro::CenterControl(QWidget *aControl, const QWidget *aParent, bool doVertical) {
    if (!aControl || !aParent)
        return;
    const int left = aParent->width() / 2 - aControl->width() / 2;
    const int top = doVertical ? aParent->height() / 2 - aControl->height() / 2 : aControl->y();
    aControl->move(left, top);
}

QString TFrmCliAncestro::CopyFromTo(const QString &S, const QString &A, const QString &B,
                                    bool IncludeAB) {
    // Positions are 1-based as in the toolkit. "[EOF]" stands for a marker just past the last
    // character, so the text runs to its end; a marker that is absent gives an empty text.
    QString a = A;
    QString b = B;
    qsizetype start = 0;
    qsizetype stop = 0;
    if (a == QLatin1String("[BOF]")) {
        start = 1;
        a.clear();
    } else {
        // indexOf gives -1 for an absent marker, so adding 1 yields both the 1-based position and
        // 0 for "not found".
        start = S.indexOf(a) + 1;
    }
    if (b == QLatin1String("[EOF]")) {
        stop = S.size() + 1;
        b.clear();
    } else {
        // B is searched from the beginning of S, not from behind A. Without markers, a B that
        // starts at or before A makes the length zero or negative, and the result is empty.
        stop = S.indexOf(b) + 1;
    }
    if (start < 1 || stop < 1)
        return QString();
    // In "x<a>y</a>" with markers "<a>" and "</a>", start is 2 and stop is 6. With markers the
    // length is 6 + 4 - 2 = 8, giving "<a>y</a>"; without them the copy starts at 5 with length 6
    // - 3 - 2 = 1, giving "y". The special markers were cleared above, so they add no length.
    if (IncludeAB)
        return copyText(S, start, stop + b.size() - start);
    return copyText(S, start + a.size(), stop - a.size() - start);
}

platform::Variant TFrmCliAncestro::ValOfVarArray(const platform::Variant &Value, int ValIndex) {
    return ValOfVarArray(Value, ValIndex, platform::Variant());
}

platform::Variant TFrmCliAncestro::ValOfVarArray(const platform::Variant &Value, int ValIndex,
                                                 const platform::Variant &DefaultValue) {
    // Starts from the default and replaces it only with a usable element: for [10, null] and
    // default 5, index 0 gives 10 while indexes 1 and 2 give 5. The bounds are tested before the
    // element is read.
    platform::Variant result;
    if (!DefaultValue.isEmptyOrNull())
        result = DefaultValue;
    // An index below the low bound is as missing as one above the high bound.
    if (Value.isArray() && ValIndex >= Value.lowBound() && Value.highBound() >= ValIndex &&
        !Value.at(ValIndex).isEmptyOrNull())
        result = Value.at(ValIndex);
    return result;
}

void TFrmCliAncestro::ExportarConDetalle_Agregar(
    platform::DataSet *aDataSet, const QString &aTitulo,
    TKDatasetToExportItem::NotifyEvent aOnBeforeExport) {
    ensureDatasetToExport().Add(aDataSet, aTitulo, std::move(aOnBeforeExport));
}

void TFrmCliAncestro::ExportarConDetalle_Eliminar(platform::DataSet *aDataSet) {
    // When there is no list, nothing is removed.
    if (TKDatasetToExportList *list = gKDatasetToExport())
        list->Delete(list->IndexOf(aDataSet));
}

} // namespace framework
